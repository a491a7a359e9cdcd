lumivo_test(ui_view_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConstraintTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GestureTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AnimationTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RenderTest.cpp
  LINKS ui)
set_property(TEST ui_view_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
