# The MPRIS player on a session bus of the test's own (dbus-daemon, gdbus).
pkg_check_modules(TEST_MPRIS_GIO REQUIRED IMPORTED_TARGET gio-2.0)
lumivo_test(media_mpris_tests LABEL unit TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MprisTest.cpp
  LINKS media PkgConfig::TEST_MPRIS_GIO)
set_property(TEST media_mpris_tests APPEND PROPERTY ENVIRONMENT
  "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumivo-test-bus")
