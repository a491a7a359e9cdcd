# The WiFi transfer server: the embeddable server's pieces without network,
# then the server on port 8080 in the test LAN with curl as the browser,
# and Bonjour through a real Avahi daemon on a private D-Bus.
lumivo_test(files_wifi_unit_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WiFiUnitTest.cpp
  LINKS files_services)
lumivo_test(files_wifi_lan_tests LABEL lan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WiFiServerLanTest.cpp
  LINKS files_services
  TIMEOUT 300)
lumivo_test(files_wifi_bonjour_peer_tests LABEL peer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WiFiBonjourPeerTest.cpp
  LINKS files_services
  TIMEOUT 300)
foreach(t files_wifi_unit_tests files_wifi_lan_tests files_wifi_bonjour_peer_tests)
  set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
endforeach()
# The password in gnome-keyring on a private session bus the test starts.
pkg_check_modules(TEST_WIFI_GIO REQUIRED IMPORTED_TARGET gio-2.0)
lumivo_test(files_wifi_keyring_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WiFiPasswordKeyringTest.cpp
  LINKS files_services PkgConfig::TEST_WIFI_GIO)
lumivo_test(files_wifi_multipart_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WiFiMultipartTest.cpp
  LINKS files_services)
lumivo_test(files_wifi_files_lan_tests LABEL lan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WiFiFilesLanTest.cpp
  LINKS files_services
  TIMEOUT 300)
lumivo_test(files_wifi_browser_tests LABEL browser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WiFiBrowserTest.cpp
  LINKS files_services
  TIMEOUT 300)
lumivo_test(files_wifi_names_lan_tests LABEL lan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WiFiNamesAndLimitsLanTest.cpp
  LINKS files_services
  TIMEOUT 300)
