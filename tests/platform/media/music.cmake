# Music library stand-in: index, tags, formats, collections, playlists.
pkg_check_modules(TEST_TAGLIB REQUIRED IMPORTED_TARGET taglib)
lumivo_test(media_music_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MusicLibraryTest.cpp
  LINKS media PkgConfig::TEST_TAGLIB)
