# The media manager with stand-ins for the engine and the control point.
lumivo_test(cast_manager_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LVMediaManagerTest.cpp
  LINKS cast_services)
# The manager's real engine in the test LAN.
lumivo_test(cast_manager_lan_tests LABEL lan TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ManagerLanTest.cpp
  LINKS cast_services)
# The manager against gmediarender on the other host.
lumivo_test(cast_manager_peer_tests LABEL peer TWO_HOSTS TIMEOUT 280
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ManagerPeerTest.cpp
  LINKS cast_services)
