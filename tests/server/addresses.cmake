# The kept address list against real address and link changes on the test LAN.
lumivo_test(server_address_lan_tests LABEL lan TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AddressListCacheLanTest.cpp
  LINKS server_services)
