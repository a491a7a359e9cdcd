# Tab bar and navigation controllers, theme, screen helpers. The icon font's
# tests run in their own program: the first of them needs a process that has
# not registered the font yet.
lumivo_test(shell_theme_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NavigationControllersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThemeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScreenHelpersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NavigationTransitionsTest.cpp
  LINKS shell_services)
pkg_check_modules(THEME_TEST_FONTS REQUIRED IMPORTED_TARGET fontconfig)
lumivo_test(shell_iconfont_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IconFontTest.cpp
  LINKS shell_services PkgConfig::THEME_TEST_FONTS)
foreach(t shell_theme_tests shell_iconfont_tests)
  set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
endforeach()
