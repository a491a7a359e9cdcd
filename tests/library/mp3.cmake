# MP3 conversion of library songs and ID3 tags, read back with ffprobe,
# mutagen and eyeD3.
lumivo_test(library_mp3_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Mp3ConversionTest.cpp
  LINKS library_services)
set_property(TEST library_mp3_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
