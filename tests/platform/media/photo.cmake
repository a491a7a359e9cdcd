# The folder-backed photo library.
pkg_check_modules(PHOTO_TEST_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
lumivo_test(media_photo_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PhotoLibraryTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PhotoMetadataTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PhotoImageManagerTest.cpp
  LINKS media PkgConfig::PHOTO_TEST_SQLITE)
