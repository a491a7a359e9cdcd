# The built-in media renderer: its handlers without a network.
lumivo_test(server_renderer_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LVMediaRendererTest.cpp
  LINKS server_services)
# Raw SOAP from a python3 client (standard library only) in the test LAN.
lumivo_test(server_renderer_lan_tests LABEL lan TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LVMediaRendererLanTest.cpp
  LINKS server_services)
# gssdp-discover, gupnp-event-dumper and our own control point on the other host.
lumivo_test(server_renderer_peer_tests LABEL peer TWO_HOSTS TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LVMediaRendererPeerTest.cpp
  LINKS server_services cast_services)
