# The drawing canvas and the colour list, headless on the manual clock.
lumivo_test(library_paint_canvas_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PaintCanvasTest.cpp
  LINKS library_screens)
set_property(TEST library_paint_canvas_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
# The paint view over the recording control point, in its own sandbox.
lumivo_test(library_paint_view_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PaintViewTest.cpp
  LINKS library_screens)
set_property(TEST library_paint_view_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
# The paint view against gmediarender on the other host of the test LAN.
lumivo_test(library_paint_peer_tests LABEL peer TWO_HOSTS TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PaintPeerTest.cpp
  LINKS library_screens)
set_property(TEST library_paint_peer_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp"
  "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumivo-test-bus")
