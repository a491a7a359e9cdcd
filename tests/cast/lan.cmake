# What the control point's discovery searches put on the test LAN, and what
# its commands send to a renderer of our own.
lumivo_test(cast_lan_tests LABEL lan TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DiscoveryLanTest.cpp ${CMAKE_CURRENT_LIST_DIR}/CommandsLanTest.cpp
  LINKS cast_services)
