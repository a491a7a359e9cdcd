# gmediarender plays web media through both relays (the test LAN).
lumivo_test(server_relay_peer_tests LABEL peer TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RelayPeerTest.cpp
  LINKS server_services)
