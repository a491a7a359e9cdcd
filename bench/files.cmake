# The Files tab over 1,000 short videos and 1,000 photos: first screen and
# scrolling against making the thumbnails directly.
add_executable(bench_file_list ${CMAKE_CURRENT_LIST_DIR}/FileListBench.cpp)
target_include_directories(bench_file_list PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_file_list PRIVATE files_screens)
