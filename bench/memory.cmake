# Idle memory of the program serving 10,000 songs, against minidlna on the
# same files (run in the test LAN).
add_executable(bench_memory ${CMAKE_CURRENT_LIST_DIR}/MemoryBench.cpp)
target_include_directories(bench_memory PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(bench_memory PRIVATE LUMIVO_PROGRAM="$<TARGET_FILE:lumivo>")
add_dependencies(bench_memory lumivo)
