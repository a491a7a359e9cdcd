# The server browser on the manual clock, with the media manager's recording
# control point answering browses from a tree of the test's making.
lumivo_test(cast_browser_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrowserTest.cpp
  LINKS cast_screens)
set_property(TEST cast_browser_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
