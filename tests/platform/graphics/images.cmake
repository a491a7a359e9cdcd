lumivo_test(graphics_image_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ImageCodecTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GraphicsContextTest.cpp
  LINKS graphics)
