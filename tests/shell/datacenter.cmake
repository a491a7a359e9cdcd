# The data centre's instance side, on real music and photo folders.
pkg_check_modules(DATACENTER_TEST_TAGLIB REQUIRED IMPORTED_TARGET taglib)
lumivo_test(shell_datacenter_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DataCenterTreeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DataCenterThumbnailTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DataCenterInstanceTest.cpp
  LINKS shell_datacenter PkgConfig::DATACENTER_TEST_TAGLIB)
set_property(TEST shell_datacenter_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
