# Saving detected media into "Downloaded", without a display, on the manual
# clock, against a python3 origin and a notification server on a session
# bus of the test's own (both on loopback or local sockets).
lumivo_test(web_media_download_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WebMediaDownloadTest.cpp
  LINKS web_screens
  TIMEOUT 200)
set_property(TEST web_media_download_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/cast/lsan-panel.supp:fast_unwind_on_malloc=0")
