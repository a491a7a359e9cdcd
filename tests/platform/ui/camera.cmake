# The image picker's camera on GStreamer's test sources, and its photo-library grid.
lumivo_test(ui_camera_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImagePickerTest.cpp
  LINKS ui)
set_property(TEST ui_camera_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/media/lsan-gstreamer.supp:fast_unwind_on_malloc=0")
