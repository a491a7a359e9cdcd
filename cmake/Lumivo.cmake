# Helpers shared by every folder's CMakeLists.

set(LUMIVO_LAN_RUNNER ${PROJECT_SOURCE_DIR}/tests/lan/lan-run.sh)
# Starts a private Xvfb for one command: xvfb-run.sh [--screen WxHxD] -- cmd...
set(LUMIVO_XVFB_RUNNER ${PROJECT_SOURCE_DIR}/tests/xvfb/xvfb-run.sh)

# lumivo_library(<target> SOURCES <files...> [PUBLIC_LINKS <libs...>] [PRIVATE_LINKS <libs...>])
# One static library per folder; its folder's parent is on the include path,
# so code includes "platform/foundation/RunLoop.h" style paths.
function(lumivo_library target)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_LINKS;PRIVATE_LINKS" ${ARGN})
  add_library(${target} STATIC ${L_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${L_PUBLIC_LINKS} PRIVATE ${L_PRIVATE_LINKS})
endfunction()

# lumivo_test(<target> LABEL unit|lan|peer|browser SOURCES <files...> [LINKS <libs...>]
#             [TWO_HOSTS] [TIMEOUT <seconds>])
# A GoogleTest executable registered with CTest. lan, peer and browser tests run
# inside a private network namespace made by tests/lan/lan-run.sh; browser tests
# also get an X server of their own there (tests/xvfb/xvfb-run.sh), which ends
# with the namespace.
function(lumivo_test target)
  cmake_parse_arguments(T "TWO_HOSTS" "LABEL;TIMEOUT" "SOURCES;LINKS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${target} ${T_SOURCES})
  # A build that runs only some labels (the sanitizer run takes the unit
  # tests) registers every test but compiles only those it will run.
  if(LUMIVO_BUILD_TEST_LABELS AND NOT T_LABEL IN_LIST LUMIVO_BUILD_TEST_LABELS)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_link_libraries(${target} PRIVATE ${T_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE
    LUMIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LUMIVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(T_LABEL STREQUAL "unit")
    add_test(NAME ${target} COMMAND ${target})
  else()
    set(runner_args)
    if(T_TWO_HOSTS)
      list(APPEND runner_args --two-hosts)
    endif()
    set(display_runner)
    if(T_LABEL STREQUAL "browser")
      set(display_runner ${LUMIVO_XVFB_RUNNER} --)
    endif()
    add_test(NAME ${target}
      COMMAND ${LUMIVO_LAN_RUNNER} ${runner_args} -- ${display_runner} $<TARGET_FILE:${target}>)
  endif()
  set(test_env "LUMIVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_COLOR=no")
  if(T_LABEL STREQUAL "peer")
    # gmediarender's playbin picks decoders by rank, and gstreamer1.0-libav's
    # MP3 decoders tie with mpg123 and win on their names; AAC and H.264 ones
    # outrank the rest. Under them gmediarender 0.1 loses a paused seek.
    # Keep the peers on the decoders they were built against; the peers
    # inherit the test's environment.
    list(APPEND test_env "GST_PLUGIN_FEATURE_RANK=avdec_mp3:NONE,avdec_mp3float:NONE,avdec_mp3adufloat:NONE,avdec_mp2float:NONE,avdec_aac:NONE,avdec_aac_fixed:NONE,avdec_h264:NONE")
  endif()
  set_tests_properties(${target} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${test_env}")
endfunction()

# lumivo_fuzzer(<target> SOURCES <files...> LINKS <libs...> CORPUS <dir> [RUNS <n>])
# RUNS (default 20000) lowers the count for targets whose every input does
# real file-system work.
function(lumivo_fuzzer target)
  cmake_parse_arguments(F "" "CORPUS;RUNS" "SOURCES;LINKS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  add_executable(${target} ${F_SOURCES})
  set_property(GLOBAL APPEND PROPERTY LUMIVO_FUZZERS ${target})
  target_link_libraries(${target} PRIVATE ${F_LINKS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  # libFuzzer adds the inputs it finds to the first corpus folder: keep that
  # one in the build tree so that runs never write into the sources.
  set(work_corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus/${target})
  file(MAKE_DIRECTORY ${work_corpus})
  add_test(NAME ${target} COMMAND ${target} -runs=${F_RUNS} -max_len=65536 ${work_corpus} ${F_CORPUS})
  set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
