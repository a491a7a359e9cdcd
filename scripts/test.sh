#!/usr/bin/env bash
# Installs what is missing, builds Lumivo and runs the whole test suite:
#   1. the normal build with every test (unit, lan, peer, browser);
#   2. a clang-14 sanitizer build (ASan + UBSan) running the unit tests;
#   3. a clang-14 libFuzzer build running each fuzz target briefly.
# Ends with one line "tests: N passed, N failed" over all three runs, after
# a line of how long each step took.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh --tests
jobs=$(nproc)
logdir=$(mktemp -d)
trap 'rm -rf "$logdir"' EXIT
# The tests' temporary folders (fixtures, media, peers' files) go in one
# folder of this run, removed with it: a test that ends early leaves nothing
# in the machine's /tmp.
export TMPDIR=$logdir/tmp
mkdir "$TMPDIR"
passed=0
failed=0

# run_ctest <name> <ctest args...>: runs ctest, adds its counts, remembers failure.
status=0
failures=""
run_ctest() {
  local name=$1; shift
  local rc=0
  ctest "$@" 2>&1 | tee "$logdir/$name.log" || rc=$?
  local failed_here
  failed_here=$(bash scripts/failed-tests.sh "$name" "$logdir/$name.log" "$@")
  [ -z "$failed_here" ] || failures+="$failed_here"$'\n'
  local line total bad
  line=$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$logdir/$name.log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  [ $rc -eq 0 ] || status=1
}

# step <name>: ends the step that ran since the last call (or the script's start).
steps=""
step_start=0
step() {
  steps="$steps $1 $((SECONDS - step_start)) s,"
  step_start=$SECONDS
}

step set-up
# The test builds leave out full debug information: it costs a fifth of the
# compile time and more of the link, and a failing test names its file and
# line without it (the sanitizer and fuzz builds keep line tables for their
# stack traces). They compile each library in batches of sources (one
# parse of the common headers per batch), link with lld, and the normal build
# compiles the test sources themselves with -O1: the libraries keep -O2.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DLUMIVO_LINKER=lld -DLUMIVO_TEST_COMPILE_OPTIONS=-O1 -DLUMIVO_UNITY=ON >/dev/null
cmake --build build -j"$jobs"
step build
run_ctest main --test-dir build --output-on-failure -j"$jobs" --timeout 600 -LE peer
# The Debian UPnP programs we test against have races of their own (gmediarender
# 0.1 can trip an assertion when its player thread and an action meet), so a
# peer test gets up to three tries; a fault of ours fails all three.
run_ctest peer --test-dir build --output-on-failure -j4 --timeout 600 -L peer --repeat until-pass:3
step tests

# The sanitizer build is clang's: it compiles in about half of GCC's time
# with the same checks. Its runtime names frames with llvm-symbolizer, which
# the leak suppressions need (they name functions).
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMIVO_SANITIZE=ON \
  -DLUMIVO_BENCH=OFF -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DLUMIVO_BUILD_TEST_LABELS=unit \
  -DLUMIVO_LINKER=lld -DLUMIVO_UNITY=ON >/dev/null
cmake --build build-asan -j"$jobs"
step sanitizer-build
# id3lib 3.8.3 frees its frame fields with a mismatched delete inside the
# library (ID3_FrameImpl::operator=); that is not ours to mend, so the
# check of new/delete pairs is off for the sanitizer run.
# The tests start GStreamer with a registry of their own, written anew, as on
# a machine whose plugins were just installed: what GStreamer keeps for the
# process's life when it rebuilds its registry is suppressed for every test
# (tests/support/LeakSuppressions.cpp), and this run shows it.
GST_REGISTRY=$logdir/gstreamer-registry.bin \
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:new_delete_type_mismatch=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest asan --test-dir build-asan --output-on-failure -j"$jobs" -L unit
step sanitizer-tests

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DLUMIVO_FUZZ=ON -DLUMIVO_TESTS=OFF -DLUMIVO_BENCH=OFF -DLUMIVO_LINKER=lld -DLUMIVO_UNITY=ON >/dev/null
cmake --build build-fuzz -j"$jobs" --target lumivo_fuzzers
step fuzz-build
if ctest --test-dir build-fuzz -N -L fuzz | grep -qE 'Total Tests: [1-9]'; then
  ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest fuzz --test-dir build-fuzz --output-on-failure -j"$jobs" -L fuzz
fi
step fuzz-tests

echo "time on $jobs CPUs:${steps%,}"
if [ -n "$failures" ]; then
  # Each failed test with the time it ran and the time it was given: one
  # that ran into its time-out on a slow machine reads differently from one
  # that failed early.
  echo "failed tests (run, test, time, time-out):"
  printf '%s' "$failures"
fi
echo "tests: $passed passed, $failed failed"
exit $status
