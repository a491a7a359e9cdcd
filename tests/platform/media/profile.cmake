# DLNA profiles told from a file's streams, on files made with ffmpeg.
lumivo_test(media_profile_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MediaProfileTest.cpp
  LINKS media)
