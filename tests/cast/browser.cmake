# The server browser on the manual clock, with the media manager's recording
# control point answering browses from a tree of the test's making.
lumivo_test(cast_browser_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrowserTest.cpp
  LINKS cast_screens)
set_property(TEST cast_browser_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/cast/lsan-panel.supp:fast_unwind_on_malloc=0"
  "LUMIVO_AUDIO_SINK=fakesink sync=true" "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumivo-test-bus")
# The browser against two minidlna servers on the other host and a paging
# content directory of the test's own.
lumivo_test(cast_browser_peer_tests LABEL peer TWO_HOSTS TIMEOUT 280
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrowserPeerTest.cpp
  LINKS cast_screens)
set_property(TEST cast_browser_peer_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp"
  "LUMIVO_AUDIO_SINK=fakesink sync=true" "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumivo-test-bus")
# Playing from the browser: gmediarender and minidlna on the other host and a
# content directory of the test's own, on the main loop's manual clock.
lumivo_test(cast_browser_playback_peer_tests LABEL peer TWO_HOSTS TIMEOUT 280
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrowserPlaybackPeerTest.cpp
  LINKS cast_screens)
set_property(TEST cast_browser_playback_peer_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp"
  "LUMIVO_AUDIO_SINK=fakesink sync=true" "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumivo-test-bus")
