# The photo-library helper on the folder-backed photo library.
lumivo_test(library_photo_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LVAssetHelperTest.cpp
  LINKS library_services)
# The converting card draws text with pango, whose fontconfig caches live as long as the process.
if(EXISTS ${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp)
  set_property(TEST library_photo_tests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
endif()
