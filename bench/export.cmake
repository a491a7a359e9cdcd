# Video export: the stream-copy remux against ffmpeg -c copy, and the 720p
# re-encode against the ffmpeg command line with the same settings.
add_executable(bench_video_export ${CMAKE_CURRENT_LIST_DIR}/VideoExportBench.cpp)
target_include_directories(bench_video_export PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_video_export PRIVATE server_services media)
