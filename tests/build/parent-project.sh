#!/usr/bin/env bash
# The tree builds as a subdirectory of another CMake project (a packager's
# or a test harness's): its include paths, resources and test paths name the
# tree itself, never the parent's source or build folders.
#   parent-project.sh <lumivo source tree> <scratch folder>
set -euo pipefail
src=$(cd "$1" && pwd)
work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/parent"
cat > "$work/parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(Harness C CXX)
add_subdirectory("$src" lumivo)
CMAKE
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$work/parent" -B "$work/build" -G Ninja -DLUMIVO_BENCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  "${launcher[@]}" > "$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configuring from a parent project failed"; }

commands=$(cat "$work/build/compile_commands.json")
grep -qF -- "-I$src " <<<"$commands" || fail "the tree is not on the include path"
grep -qF -- "-I$work/parent " <<<"$commands" && fail "the parent's folder is on the include path"
# A definition's value, with the JSON and shell quoting taken off.
definition() { grep -o -- "-D$1=[^ ]*" <<<"$commands" | head -1 | sed -e "s/^-D$1=//" -e 's/[\\"]//g'; }
[ "$(definition LUMIVO_DEFAULT_RESOURCES)" = "$src/resources" ] || fail "the resources path is not the tree's"
[ "$(definition LUMIVO_SOURCE_DIR)" = "$src" ] || fail "the tests' source path is not the tree's"
grep -qF -- "$src/tests/lan/lan-run.sh" "$work/build/lumivo/tests/lan/CTestTestfile.cmake" ||
  fail "the LAN tests do not run the tree's runner"

# One source that includes by the tree's paths and embeds the resources path.
object=$(ninja -C "$work/build" -t targets all | grep -o '^lumivo/platform/foundation/[^:]*Bundle\.cpp\.o' | head -1)
[ -n "$object" ] || fail "no foundation object to build"
ninja -C "$work/build" "$object" > "$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "building $object failed"; }
rm -rf "$work"
echo "builds as a subdirectory of another project"
