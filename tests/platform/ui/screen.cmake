lumivo_test(ui_screen_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ScreenModelTest.cpp
  LINKS ui)
