# Helpers shared by every folder's CMakeLists.

set(LUMIVO_LAN_RUNNER ${PROJECT_SOURCE_DIR}/tests/lan/lan-run.sh)
# Starts a private Xvfb for one command: xvfb-run.sh [--screen WxHxD] -- cmd...
set(LUMIVO_XVFB_RUNNER ${PROJECT_SOURCE_DIR}/tests/xvfb/xvfb-run.sh)

# Precompiled headers (cmake/pch/): the standard library, GLib, cairo, pango,
# GTK and GStreamer are parsed once per library instead of once per source,
# and once for all the tests. They only save compile time: a source sees the
# same declarations it includes itself, plus the ones the header adds.
option(LUMIVO_PCH "Precompile the common headers of the libraries and tests" ON)
set(LUMIVO_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)
if(LUMIVO_PCH)
  pkg_check_modules(LUMIVO_PCH_LIBS QUIET glib-2.0 gio-2.0 cairo pangocairo gtk4 gstreamer-1.0)
endif()

# LUMIVO_LINKER names another linker for every executable (-fuse-ld=<name>):
# the test command links its many large test binaries with lld, in a
# fraction of ld's time. Empty: the toolchain's default.
set(LUMIVO_LINKER "" CACHE STRING "Linker for the executables (-fuse-ld=<name>; empty: the default)")
if(LUMIVO_LINKER)
  add_link_options(-fuse-ld=${LUMIVO_LINKER})
endif()
# Extra compile options of the test executables only; the test command's
# normal build compiles them with -O1 (the libraries they test keep the
# build's own level): about half the code generation of -O2 for the same
# checks.
set(LUMIVO_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options of the test executables")

# LUMIVO_UNITY compiles each library's sources in batches of eight, each batch
# one translation unit (the test command's builds): the headers are parsed
# once per batch. The sources' file-local log tags (kTag and the like) are
# renamed per source by the build, so that they never meet; the sources
# listed in LUMIVO_UNITY_APART keep a unit of their own: they have file-local
# helpers of the same name as a neighbour's, or compare string views with
# literals, which NPT_String's conversions make ambiguous where its header
# is seen.
option(LUMIVO_UNITY "Compile the libraries' sources in batches (unity build)" OFF)
set(LUMIVO_UNITY_APART
  cast/PLT_MediaCtrlPointDelegate_Wrapper.cpp
  cast/screens/LVBrowserViewController.cpp
  cast/screens/LVBrowserViewControllerList.cpp
  files/screens/LVFilesViewControllerListing.cpp
  files/screens/LVFilesViewControllerMenus.cpp
  files/screens/LVFilesViewControllerPlayback.cpp
  library/screens/LVPhotoGroupsViewController.cpp
  library/screens/LVPhotoGroupsViewControllerTable.cpp
  library/screens/LVPhotosViewController.cpp
  platform/kit/PLT_Didl.cpp
  platform/kit/PLT_EventPublisher.cpp
  platform/kit/PLT_GenaHeaders.cpp
  platform/kit/PLT_LastChange.cpp
  platform/kit/PLT_MediaController.cpp
  platform/kit/PLT_ProtocolInfo.cpp
  platform/kit/PLT_Soap.cpp
  server/LVHLSStreamTask.cpp
  server/LVMediaServerDelegatePush.cpp
  server/LVMediaServerDelegateServe.cpp
  web/screens/LVWebMediaViewControllerDownload.cpp
  web/screens/WebMediaRules.cpp)
set(LUMIVO_UNITY_RENAMED kTag kLogTag kGap kErrorUnknown kConnectTimeout)

function(lumivo_unity target sources)
  set(before "#ifndef LUMIVO_UNITY_CAT\n#define LUMIVO_UNITY_CAT2(a, b) a##b\n#define LUMIVO_UNITY_CAT(a, b) LUMIVO_UNITY_CAT2(a, b)\n#endif")
  set(after "")
  foreach(name IN LISTS LUMIVO_UNITY_RENAMED)
    string(APPEND before "\n#define ${name} LUMIVO_UNITY_CAT(${name}_, LUMIVO_UNITY_ID)")
    string(APPEND after "#undef ${name}\n")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8
    UNITY_BUILD_UNIQUE_ID LUMIVO_UNITY_ID
    UNITY_BUILD_CODE_BEFORE_INCLUDE "${before}"
    UNITY_BUILD_CODE_AFTER_INCLUDE "${after}")
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    if(relative IN_LIST LUMIVO_UNITY_APART)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# lumivo_library(<target> SOURCES <files...> [PUBLIC_LINKS <libs...>] [PRIVATE_LINKS <libs...>])
# One static library per folder; its folder's parent is on the include path,
# so code includes "platform/foundation/RunLoop.h" style paths.
function(lumivo_library target)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_LINKS;PRIVATE_LINKS" ${ARGN})
  add_library(${target} STATIC ${L_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${L_PUBLIC_LINKS} PRIVATE ${L_PRIVATE_LINKS})
  if(LUMIVO_PCH)
    target_precompile_headers(${target} PRIVATE ${LUMIVO_PCH_DIR}/Common.h)
  endif()
  if(LUMIVO_UNITY)
    lumivo_unity(${target} "${L_SOURCES}")
  endif()
  # A build that compiles only some tests (see lumivo_test) compiles only the
  # libraries those tests link.
  if(LUMIVO_BUILD_TEST_LABELS)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# The tests' precompiled header is made once, by a small executable of its own
# that carries a test's flags, definitions and every library's include path;
# each test reuses it. Every test takes the compile options those libraries
# ask for (GTK's -pthread and, on x86, its SSE floating point, which the
# platform has anyway), so that a test of code without GTK can use the
# header too: clang refuses a header made with other target features.
function(lumivo_test_pch_host)
  if(TARGET lumivo_test_pch)
    return()
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/lumivo_test_pch.cpp "int main() { return 0; }\n")
  add_executable(lumivo_test_pch EXCLUDE_FROM_ALL ${PROJECT_BINARY_DIR}/lumivo_test_pch.cpp)
  target_link_libraries(lumivo_test_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  target_include_directories(lumivo_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
  target_include_directories(lumivo_test_pch SYSTEM PRIVATE ${LUMIVO_PCH_LIBS_INCLUDE_DIRS})
  target_compile_options(lumivo_test_pch PRIVATE ${LUMIVO_PCH_LIBS_CFLAGS_OTHER} ${LUMIVO_TEST_COMPILE_OPTIONS})
  target_compile_definitions(lumivo_test_pch PRIVATE
    LUMIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LUMIVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_precompile_headers(lumivo_test_pch PRIVATE ${LUMIVO_PCH_DIR}/Tests.h)
endfunction()

# lumivo_test(<target> LABEL unit|lan|peer|browser SOURCES <files...> [LINKS <libs...>]
#             [TWO_HOSTS] [TIMEOUT <seconds>])
# A GoogleTest executable registered with CTest. lan, peer and browser tests run
# inside a private network namespace made by tests/lan/lan-run.sh; browser tests
# also get an X server of their own there (tests/xvfb/xvfb-run.sh), which ends
# with the namespace.
# No test of a folder gets less than LUMIVO_TEST_TIMEOUT_FLOOR seconds: a
# time-out is there to end a hang, and a test that takes 20 s on a quiet
# machine takes five times that on a busy two-CPU one. Run at the end of each
# folder that registers tests with lumivo_test (so it sees the tests added
# with add_test there too).
set(LUMIVO_TEST_TIMEOUT_FLOOR 300 CACHE STRING "Least time-out of a test, in seconds")
function(lumivo_test_timeout_floor)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS tests)
    get_test_property(${t} TIMEOUT timeout)
    if(timeout AND timeout LESS LUMIVO_TEST_TIMEOUT_FLOOR)
      set_tests_properties(${t} PROPERTIES TIMEOUT ${LUMIVO_TEST_TIMEOUT_FLOOR})
    endif()
  endforeach()
endfunction()
macro(lumivo_defer_test_timeout_floor)
  get_property(deferred DIRECTORY PROPERTY LUMIVO_TIMEOUT_FLOOR_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY LUMIVO_TIMEOUT_FLOOR_DEFERRED ON)
    cmake_language(DEFER CALL lumivo_test_timeout_floor)
  endif()
endmacro()

function(lumivo_test target)
  lumivo_defer_test_timeout_floor()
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
  if(LUMIVO_SANITIZE)
    if(NOT TARGET lumivo_leak_suppressions)
      add_library(lumivo_leak_suppressions OBJECT ${PROJECT_SOURCE_DIR}/tests/support/LeakSuppressions.cpp)
    endif()
    target_link_libraries(${target} PRIVATE lumivo_leak_suppressions)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE
    LUMIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LUMIVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(LUMIVO_PCH)
    target_compile_options(${target} PRIVATE ${LUMIVO_PCH_LIBS_CFLAGS_OTHER})
    lumivo_test_pch_host()
    target_precompile_headers(${target} REUSE_FROM lumivo_test_pch)
  endif()
  if(LUMIVO_TEST_COMPILE_OPTIONS)
    target_compile_options(${target} PRIVATE ${LUMIVO_TEST_COMPILE_OPTIONS})
  endif()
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

# lumivo_soname(<var> <library name> <default> [dirs...]): the name the loader
# knows a library by (its SONAME), for a library the program opens itself
# when first used (platform/foundation/LazyLibrary.h); <default> when it
# cannot be read.
function(lumivo_soname var name default)
  find_library(LUMIVO_${var}_FILE NAMES ${name} HINTS ${ARGN})
  set(found ${default})
  if(LUMIVO_${var}_FILE)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${LUMIVO_${var}_FILE} OUTPUT_VARIABLE dump ERROR_QUIET)
    if(dump MATCHES "SONAME +([^ \n]+)")
      set(found ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${var} ${found} PARENT_SCOPE)
endfunction()
