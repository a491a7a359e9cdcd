lumivo_test(shell_helpers_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LVHelperTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageEffectsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LVDataCenterTest.cpp
  LINKS shell_services)
set_property(TEST shell_helpers_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
