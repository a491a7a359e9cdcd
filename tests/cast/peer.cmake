# The control point against gmediarender and minidlna on the test LAN.
lumivo_test(cast_peer_tests LABEL peer TIMEOUT 280
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CastPeerTest.cpp
  LINKS cast_services)
# The cast mixin's menus against two gmediarender instances and minidlna on
# the other host.
lumivo_test(cast_core_peer_tests LABEL peer TWO_HOSTS TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CastCorePeerTest.cpp
  LINKS cast_screens)
set_property(TEST cast_core_peer_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
