# The local-network monitor in the test LAN: veth links taken down and up.
lumivo_test(net_monitor_lan_tests LABEL lan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocalNetworkMonitorLanTest.cpp
  LINKS net)
