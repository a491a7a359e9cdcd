# The bookmarks screen and the shared video link, headless on the manual clock.
lumivo_test(web_bookmarks_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BookmarksTest.cpp
  LINKS web_screens)
set_property(TEST web_bookmarks_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
