# The players on GStreamer, on a fake audio sink that keeps to the clock.
lumivo_test(media_player_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlayerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AudioPlayerTest.cpp
  LINKS media)
set_property(TEST media_player_tests APPEND PROPERTY ENVIRONMENT "LUMIVO_AUDIO_SINK=fakesink sync=true"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/media/lsan-gstreamer.supp:fast_unwind_on_malloc=0")
