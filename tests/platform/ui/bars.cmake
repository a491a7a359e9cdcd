# The tab bar under what screens lay over or hide, and popups that tell their
# owner of a tap on the dimmed background.
lumivo_test(ui_bar_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BarsAndPopupsTest.cpp
  LINKS ui)
set_property(TEST ui_bar_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
