# Kit networking and discovery: runtime basics, HTTP, SSDP, hosting, control point.
lumivo_test(kit_basics_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NptBasicsTest.cpp
  LINKS kit)
lumivo_test(kit_http_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpServerTest.cpp
  LINKS kit)
lumivo_test(kit_discovery_unit_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SsdpMessageTest.cpp ${CMAKE_CURRENT_LIST_DIR}/DeviceDataTest.cpp
  LINKS kit)
lumivo_test(kit_discovery_lan_tests LABEL lan TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DiscoveryLanTest.cpp
  LINKS kit)
lumivo_test(kit_discovery_peer_tests LABEL peer TIMEOUT 150
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PeerDiscoveryTest.cpp
  LINKS kit)
lumivo_test(kit_two_host_peer_tests LABEL peer TWO_HOSTS TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TwoHostPeerTest.cpp
  LINKS kit)
