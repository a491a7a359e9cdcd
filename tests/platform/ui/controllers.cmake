lumivo_test(ui_controller_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LifeCycleTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PresentedComponentsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TransitionsTest.cpp
  LINKS ui)
set_property(TEST ui_controller_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
