# The player view and the system player screen on GStreamer (fake audio sink).
lumivo_test(ui_player_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlayerViewTest.cpp
  LINKS ui)
set_property(TEST ui_player_tests APPEND PROPERTY ENVIRONMENT
  "LUMIVO_AUDIO_SINK=fakesink sync=true"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/media/lsan-gstreamer.supp:fast_unwind_on_malloc=0")
