# Browse of the built-in media server against minidlna (run in the test LAN).
add_executable(bench_browse ${CMAKE_CURRENT_LIST_DIR}/BrowseBench.cpp)
target_include_directories(bench_browse PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_browse PRIVATE server_services)
