# Photo-library video conversions: the portrait composition, the preset and
# re-encoding routes, read back with ffprobe.
lumivo_test(library_video_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VideoConversionTest.cpp
  LINKS library_services)
