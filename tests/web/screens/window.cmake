# The browser in its window as a person uses it: real pointer and key events
# through the test's X server, the site and gmediarender (the TV) on the
# other host of the test LAN.
pkg_check_modules(WINDOW_TEST_X11 REQUIRED IMPORTED_TARGET x11)
lumivo_test(web_browser_window_peer_tests LABEL browser TWO_HOSTS TIMEOUT 400
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrowserWindowPeerTest.cpp
  LINKS web_screens PkgConfig::WINDOW_TEST_X11)
set_property(TEST web_browser_window_peer_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/cast/lsan-panel.supp:fast_unwind_on_malloc=0"
  "GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX,avdec_mp3:NONE,avdec_mp3float:NONE,avdec_mp3adufloat:NONE,avdec_mp2float:NONE,avdec_aac:NONE,avdec_aac_fixed:NONE,avdec_h264:NONE")
