# Music library helper and audio file metadata.
pkg_check_modules(LIBRARY_TEST_TAGLIB REQUIRED IMPORTED_TARGET taglib)
lumivo_test(library_music_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MusicHelperTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MusicDataTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AudioFileTest.cpp
  LINKS library_services PkgConfig::LIBRARY_TEST_TAGLIB)
# The protected-song notice draws its icon glyph with pango, whose fontconfig
# caches live as long as the process.
set_property(TEST library_music_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
