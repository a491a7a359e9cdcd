# The playbin wrapper on its own: its gapless hand-over against stops.
lumivo_test(media_playbin_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GstPlaybinTest.cpp
  LINKS media)
set_property(TEST media_playbin_tests APPEND PROPERTY ENVIRONMENT "LUMIVO_AUDIO_SINK=fakesink sync=true"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/media/lsan-gstreamer.supp:fast_unwind_on_malloc=0")
