# What the photo library reads from files in the user's photo folder.
lumivo_fuzzer(fuzz_photo_metadata
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_photo_metadata.cpp
  LINKS media
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_photo_metadata)
