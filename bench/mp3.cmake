# MP3 conversion of a library song against ffmpeg piped into Debian's lame -q 5.
add_executable(bench_mp3_conversion ${CMAKE_CURRENT_LIST_DIR}/Mp3ConversionBench.cpp)
target_include_directories(bench_mp3_conversion PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_mp3_conversion PRIVATE library_services)
