#!/usr/bin/env bash
# Builds the core library and the C++ tests with ThreadSanitizer into build-tsan (not the Python
# module, not the benchmarks) and runs every C++ test in one shuffled process; any race report fails
# the run. Extra arguments go to the test binary, e.g.
#   tools/tsan.sh --gtest_filter='WallConcurrency*' --gtest_repeat=20
# -O1 and line tables only (-g1) keep the build cheap on a small CI machine while reports still name
# files and lines. --build-only builds and runs nothing. The farm-threads stress run lasts 20 s here
# (CORVEL_STRESS_SECONDS), where its interleavings are seen; elsewhere 8 s.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${TSAN_JOBS:-$(nproc)}"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=/usr/bin/python3 \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build build-tsan -j "$jobs" --target corvel_tests
[ "${1:-}" = "--build-only" ] && exit 0
TSAN_OPTIONS="second_deadlock_stack=1 ${TSAN_OPTIONS:-}" CORVEL_STRESS_SECONDS="${CORVEL_STRESS_SECONDS:-20}" \
  ./build-tsan/tests/cpp/corvel_tests --gtest_shuffle --gtest_brief=1 "$@"
