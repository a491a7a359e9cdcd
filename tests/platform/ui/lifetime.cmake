# Views and controllers freed while their animations, timers, layout passes
# or callbacks are still to come, and delegates freed before their owners
# (meant for the sanitizer build too).
lumivo_test(ui_lifetime_tests LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LifetimeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WeakDelegateTest.cpp
  LINKS ui)
set_property(TEST ui_lifetime_tests APPEND PROPERTY ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
