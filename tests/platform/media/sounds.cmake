lumivo_test(media_sound_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SystemSoundTest.cpp
  LINKS media)
