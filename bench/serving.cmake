# Resource serving of the built-in media server against nginx (run in the test LAN).
add_executable(bench_serving ${CMAKE_CURRENT_LIST_DIR}/ServingBench.cpp)
target_include_directories(bench_serving PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_serving PRIVATE server_services)
