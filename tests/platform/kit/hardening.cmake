# The kit under load and attack: connection floods, foreign Host headers,
# cross-site control requests, stalled subscribers and hanging descriptions.
lumivo_test(kit_hardening_lan_tests LABEL lan TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HardeningLanTest.cpp
  LINKS kit)
