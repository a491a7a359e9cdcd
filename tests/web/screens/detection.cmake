# Detected web media: the naming, typing and message rules without a display,
# and the page script, dispatch and detection with real WebKitGTK pages under
# Xvfb, served by a python3 origin that sets type, disposition and status
# per path.
lumivo_test(web_media_rules_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WebMediaRulesTest.cpp
  LINKS web_screens)
pkg_check_modules(DETECTION_TEST_X11 REQUIRED IMPORTED_TARGET x11)
lumivo_test(web_media_detection_tests LABEL browser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WebMediaDetectionTest.cpp
  LINKS web_screens PkgConfig::DETECTION_TEST_X11
  TIMEOUT 400)
set_property(TEST web_media_detection_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/web/lsan-webkit.supp"
  # No sound server here: pages' audio plays into GStreamer's fake audio sink.
  "GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX")
# Casting detected media, without a display, on the manual clock.
lumivo_test(web_media_cast_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WebMediaCastTest.cpp
  LINKS web_screens)
set_property(TEST web_media_cast_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/cast/lsan-panel.supp:fast_unwind_on_malloc=0")
# Casting detected media to gmediarender on the other host of the test LAN.
lumivo_test(web_media_cast_peer_tests LABEL peer TWO_HOSTS TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WebMediaCastPeerTest.cpp
  LINKS web_screens)
set_property(TEST web_media_cast_peer_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/cast/lsan-panel.supp:fast_unwind_on_malloc=0")
