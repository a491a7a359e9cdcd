# The players on GStreamer, on a fake audio sink that keeps to the clock.
lumivo_test(media_player_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlayerTest.cpp
  LINKS media)
set_property(TEST media_player_tests APPEND PROPERTY ENVIRONMENT "LUMIVO_AUDIO_SINK=fakesink sync=true")
