# The general pasteboard on the X clipboard of the window host, checked with
# xclip under the test's own X server.
lumivo_test(ui_clipboard_tests LABEL browser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host/ClipboardTest.cpp
  LINKS ui_host)
set_property(TEST ui_clipboard_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
