# The music library screens over libraries made by ffmpeg, headless on the
# main loop's manual clock, with the media manager's recording control point.
lumivo_test(library_music_list_tests LABEL unit TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MusicListTest.cpp
  LINKS library_screens)
set_property(TEST library_music_list_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp"
  "LUMIVO_AUDIO_SINK=fakesink sync=true" "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lumivo-test-bus")
