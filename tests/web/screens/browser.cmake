# The browser screen: a real WebKitGTK view in the window host under Xvfb,
# pages from python3's http.server on loopback; the bookmarks file and the
# poster read back with python3's plistlib and PIL.
pkg_check_modules(BROWSER_TEST_X11 REQUIRED IMPORTED_TARGET x11)
lumivo_test(web_browser_tests LABEL browser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrowserScreenTest.cpp
  LINKS web_screens PkgConfig::BROWSER_TEST_X11
  TIMEOUT 400)
set_property(TEST web_browser_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/web/lsan-webkit.supp")
