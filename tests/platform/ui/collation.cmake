# The indexed collation of sectioned lists.
lumivo_test(ui_collation_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CollationTest.cpp
  LINKS ui)
