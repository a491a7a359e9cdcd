# Thumbnails of a folder of large photos: scaled JPEG decode against full decode.
add_executable(bench_thumbnails ${CMAKE_CURRENT_LIST_DIR}/ThumbnailBench.cpp)
target_include_directories(bench_thumbnails PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_thumbnails PRIVATE graphics)
