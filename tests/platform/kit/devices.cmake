# Kit AV devices: the media server, its registrar and the media renderer.
lumivo_test(kit_devices_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MediaServiceScpdTest.cpp
  LINKS kit)
# Raw SOAP from a python3 client (standard library only) in the test LAN.
lumivo_test(kit_devices_lan_tests LABEL lan TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DevicesLanTest.cpp
  LINKS kit)
# gssdp-discover and gupnp-event-dumper against our devices.
lumivo_test(kit_devices_peer_tests LABEL peer TIMEOUT 150
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DevicesPeerTest.cpp
  LINKS kit)
