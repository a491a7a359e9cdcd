# The WiFi transfer server: a 1 GiB download against nginx, and the upload rate.
add_executable(bench_wifi_transfer ${CMAKE_CURRENT_LIST_DIR}/WiFiTransferBench.cpp)
target_include_directories(bench_wifi_transfer PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_wifi_transfer PRIVATE files_services)
