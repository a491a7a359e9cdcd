# Kit control and eventing: SOAP, GENA, LastChange, the device's event publisher.
lumivo_test(kit_soap_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoapCodecTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/EventCodecTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/EventPublisherTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ActionTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ServiceStateTest.cpp
  LINKS kit)
# Control and eventing over HTTP between a hosted test service and a control
# point, inside the test LAN.
lumivo_test(kit_soap_lan_tests LABEL lan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoapLanTest.cpp
  LINKS kit
  TIMEOUT 120)
# The same through device hosting and the control point, with discovery.
lumivo_test(kit_soap_host_lan_tests LABEL lan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoapHostLanTest.cpp
  LINKS kit
  TIMEOUT 120)
# Against real peers: gmediarender driven by our control point, and
# gupnp-event-dumper subscribed to our device.
lumivo_test(kit_soap_peer_tests LABEL peer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoapPeerTest.cpp
  LINKS kit
  TIMEOUT 150)
