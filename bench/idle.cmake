# An idle program: CPU and memory of the application left on its home screen,
# headless and in its window, against the 1% limit.
add_executable(bench_idle ${CMAKE_CURRENT_LIST_DIR}/IdleBench.cpp)
target_include_directories(bench_idle PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(bench_idle PRIVATE LUMIVO_PROGRAM="$<TARGET_FILE:lumivo>")
add_dependencies(bench_idle lumivo)
