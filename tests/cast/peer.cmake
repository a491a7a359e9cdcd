# The control point against gmediarender and minidlna on the test LAN.
lumivo_test(cast_peer_tests LABEL peer TIMEOUT 280
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CastPeerTest.cpp
  LINKS cast_services)
