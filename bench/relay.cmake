# Both relays against nginx (run in the test LAN).
add_executable(bench_relay ${CMAKE_CURRENT_LIST_DIR}/RelayBench.cpp)
target_include_directories(bench_relay PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_relay PRIVATE server_services)
