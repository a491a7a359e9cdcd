# The photo albums screens over photo folders made by python3-pil and
# ffmpeg, headless on the main loop's manual clock.
lumivo_test(library_photo_albums_tests LABEL unit TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PhotoAlbumsTest.cpp
  LINKS library_screens)
set_property(TEST library_photo_albums_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp"
  "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumivo-test-bus")
