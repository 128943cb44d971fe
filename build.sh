#!/usr/bin/env bash
# Configures and builds corvel into ./build: everything (library, Python module, tests, benchmarks),
# or only the targets named, e.g. ./build.sh corvel_py for the Python module alone.
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE=/usr/bin/python3 >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j "$(nproc)" "${targets[@]}"
