lumivo_test(graphics_image_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ImageCodecTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GraphicsContextTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SystemSymbolTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ColorTest.cpp
  LINKS graphics)
set_property(TEST graphics_image_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan-fontconfig.supp")
