#!/usr/bin/env bash
# Sets up the machine, builds corvel and runs every test (GoogleTest through ctest and once more
# shuffled in one process, then pytest).
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
./build.sh
ctest --test-dir build --output-on-failure -j "$((2 * $(nproc)))"  # most tests wait on timers and sockets
# Once more in one process, shuffled and twice: a test that leaves shared state behind for the next
# one fails here (ctest runs each test in a process of its own and cannot see that).
./build/tests/cpp/corvel_tests --gtest_shuffle --gtest_repeat=2 --gtest_brief=1
# The flows mostly wait on the practice world, so four workers share even two cores; each test file
# stays on one worker (its module fixtures are made once).
PYTHONPATH="$PWD/build/python" /usr/bin/python3 -m pytest -q -p no:cacheprovider -n 4 --dist loadfile tests/py
