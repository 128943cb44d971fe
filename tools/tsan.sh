#!/usr/bin/env bash
# Builds the C++ tests with ThreadSanitizer into build-tsan and runs the tests that share the wall model
# between threads (loads on one thread, is_wall and friends on others). Extra arguments go to the test
# binary, e.g. tools/tsan.sh --gtest_filter='WallConcurrency*' --gtest_repeat=20
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE=/usr/bin/python3 \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan -j "$(nproc)" --target corvel_tests
filter='WallConcurrency*'
for a in "$@"; do [[ $a == --gtest_filter=* ]] && filter=''; done
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ./build-tsan/tests/cpp/corvel_tests ${filter:+--gtest_filter=$filter} "$@"
