# The renderer's player screen, headless on the manual clock, with the
# toolkit's player on a fake audio sink that keeps to the clock.
lumivo_test(server_player_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlayerScreenTest.cpp
  LINKS server_screens)
set_property(TEST server_player_tests APPEND PROPERTY ENVIRONMENT
  "LUMIVO_AUDIO_SINK=fakesink sync=true"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/media/lsan-gstreamer.supp:fast_unwind_on_malloc=0")
# Raw SOAP on the test LAN and our control point on the other host drive the
# player screen while it plays from a local origin.
lumivo_test(server_player_peer_tests LABEL peer TWO_HOSTS TIMEOUT 280
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlayerScreenLanTest.cpp
  LINKS server_screens)
set_property(TEST server_player_peer_tests APPEND PROPERTY ENVIRONMENT
  "LUMIVO_AUDIO_SINK=fakesink sync=true"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/media/lsan-gstreamer.supp:fast_unwind_on_malloc=0")
