# The control point's per-device action lanes, against renderers of our own.
lumivo_test(kit_action_lanes_lan_tests LABEL lan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ActionLanesLanTest.cpp
  LINKS kit
  TIMEOUT 120)
