# What the control point's discovery searches put on the test LAN.
lumivo_test(cast_lan_tests LABEL lan TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DiscoveryLanTest.cpp
  LINKS cast_services)
