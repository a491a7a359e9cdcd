# The photo-library helper on the folder-backed photo library.
lumivo_test(library_photo_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LVAssetHelperTest.cpp
  LINKS library_services)
