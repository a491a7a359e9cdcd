# The image downloader and its caches against the python origin on 127.0.0.1
# (ephemeral port), and loading into image views.
lumivo_test(net_image_tests LABEL unit TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageDownloaderTest.cpp
  LINKS ui net)
set_property(TEST net_image_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
