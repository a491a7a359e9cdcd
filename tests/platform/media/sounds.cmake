lumivo_test(media_sound_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SystemSoundTest.cpp
  LINKS media)
set_property(TEST media_sound_tests APPEND PROPERTY ENVIRONMENT "LUMIVO_AUDIO_SINK=fakesink sync=false")
set_property(TEST media_sound_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan-gstreamer.supp")
# The loader's frames are only seen with the slow unwinder (GLib has no frame pointers).
set_property(TEST media_sound_tests APPEND PROPERTY ENVIRONMENT
  "ASAN_OPTIONS=detect_leaks=1:new_delete_type_mismatch=0:fast_unwind_on_malloc=0")
