lumivo_test(graphics_dominant_color_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DominantColorTest.cpp
  LINKS graphics)
