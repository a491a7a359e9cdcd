pkg_check_modules(UI_TEST_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
# The system services over the desktop: opening URLs, pasteboard, share sheet,
# document menus and picker (a private XDG desktop made by the test).
lumivo_test(ui_services_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/services/OpenURLTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/services/PasteboardTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/services/ShareSheetTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/services/DocumentPickerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/services/RecordedServicesTest.cpp
  LINKS ui PkgConfig::UI_TEST_GLIB)
set_property(TEST ui_services_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
# User notifications against a notification server written in python3-dbus,
# on a private session bus that the test starts and ends.
lumivo_test(ui_notification_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/services/NotificationsTest.cpp
  LINKS ui PkgConfig::UI_TEST_GLIB)
