lumivo_test(shell_helpers_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LVHelperTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageEffectsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LVDataCenterTest.cpp
  LINKS shell_services)
