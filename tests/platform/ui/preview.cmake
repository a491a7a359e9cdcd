# The file preview's pages: image, text, PDF (poppler), audio (GStreamer on a fake sink) and other files.
lumivo_test(ui_preview_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PreviewTest.cpp
  LINKS ui)
set_property(TEST ui_preview_tests APPEND PROPERTY ENVIRONMENT
  "LUMIVO_AUDIO_SINK=fakesink sync=true"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/media/lsan-gstreamer.supp:fast_unwind_on_malloc=0")
