# The photo viewer over the photo fixture folder, with the recording control
# point and our media server, on the main loop's manual clock.
lumivo_test(library_photo_viewer_tests LABEL unit TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PhotoViewerTest.cpp
  LINKS library_screens)
set_property(TEST library_photo_viewer_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/cast/lsan-panel.supp:fast_unwind_on_malloc=0"
  "LUMIVO_AUDIO_SINK=fakesink sync=true" "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumivo-test-bus")
# The photo viewer against gmediarender on the other host of the test LAN.
lumivo_test(library_photo_viewer_peer_tests LABEL peer TWO_HOSTS TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PhotoViewerPeerTest.cpp
  LINKS library_screens)
set_property(TEST library_photo_viewer_peer_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp"
  "LUMIVO_AUDIO_SINK=fakesink sync=true" "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumivo-test-bus")
# The photo grid over the photo fixture folder and albums made for it, on the
# main loop's manual clock; library changes through real files.
lumivo_test(library_photo_grid_tests LABEL unit TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PhotoGridTest.cpp
  LINKS library_screens)
set_property(TEST library_photo_grid_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/cast/lsan-panel.supp:fast_unwind_on_malloc=0"
  "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumivo-test-bus")
