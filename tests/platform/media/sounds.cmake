lumivo_test(media_sound_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SystemSoundTest.cpp
  LINKS media)
set_property(TEST media_sound_tests APPEND PROPERTY ENVIRONMENT "LUMIVO_AUDIO_SINK=fakesink sync=false")
