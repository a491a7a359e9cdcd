# The caching image manager over the photo fixture folder.
lumivo_test(media_caching_image_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CachingImageManagerTest.cpp
  LINKS media)
