# The system services over the desktop: opening URLs, pasteboard, share sheet,
# document menus and picker (a private XDG desktop made by the test).
lumivo_test(ui_services_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/services/OpenURLTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/services/PasteboardTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/services/ShareSheetTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/services/DocumentPickerTest.cpp
  LINKS ui)
set_property(TEST ui_services_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
