# The page viewer and the help page: a real WebKitGTK view in the window host
# under Xvfb, pages from python3's http.server on loopback.
pkg_check_modules(VIEWER_TEST_X11 REQUIRED IMPORTED_TARGET x11)
lumivo_test(shell_page_viewer_tests LABEL browser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PageViewerTest.cpp
  LINKS shell_screens PkgConfig::VIEWER_TEST_X11
  TIMEOUT 300)
set_property(TEST shell_page_viewer_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/web/lsan-webkit.supp")
