# The progressive relay against the URL-loading test origin on 127.0.0.1 (ephemeral port).
lumivo_test(server_url_relay_tests LABEL unit TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProxyRelayTest.cpp
  LINKS server_services)
lumivo_test(server_relay_serving_lan_tests LABEL lan TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RelayServingLanTest.cpp
  LINKS server_services)
