# The window host, the headless host and its console, GLib driving the run loop.
add_library(ui_host_test_scene STATIC ${CMAKE_CURRENT_LIST_DIR}/host/HostScene.cpp)
target_link_libraries(ui_host_test_scene PUBLIC ui_host)
target_include_directories(ui_host_test_scene PUBLIC ${PROJECT_SOURCE_DIR})
add_executable(ui_host_scene ${CMAKE_CURRENT_LIST_DIR}/host/HostSceneMain.cpp)
target_link_libraries(ui_host_scene PRIVATE ui_host_test_scene)

lumivo_test(ui_host_tests LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host/HostLoopTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/host/HeadlessConsoleTest.cpp
  LINKS ui_host_test_scene)
target_compile_definitions(ui_host_tests PRIVATE UI_HOST_SCENE="$<TARGET_FILE:ui_host_scene>")
add_dependencies(ui_host_tests ui_host_scene)

pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
lumivo_test(ui_host_window_tests LABEL browser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host/WindowHostTest.cpp ${CMAKE_CURRENT_LIST_DIR}/host/WindowInspectorTest.cpp
  LINKS ui_host_test_scene PkgConfig::X11)
target_compile_definitions(ui_host_window_tests PRIVATE UI_HOST_SCENE="$<TARGET_FILE:ui_host_scene>")
add_dependencies(ui_host_window_tests ui_host_scene)
foreach(t ui_host_tests ui_host_window_tests)
  set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/platform/graphics/lsan-fontconfig.supp")
endforeach()
