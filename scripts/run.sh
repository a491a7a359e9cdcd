#!/usr/bin/env bash
# Installs what is missing, builds Lumivo and runs the application.
# Arguments are passed on to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B build-app -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVO_TESTS=OFF -DLUMIVO_BENCH=OFF >/dev/null
cmake --build build-app -j"$(nproc)" --target lumivo
exec build-app/app/lumivo "$@"
