lumivo_test(shell_listing_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FolderListingCacheTest.cpp
  LINKS shell_services)
