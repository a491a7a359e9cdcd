lumivo_test(ui_list_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ScrollViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableInteractionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CollectionViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PhotoBrowserTest.cpp
  LINKS ui)
set_property(TEST ui_list_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
