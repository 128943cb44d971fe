#!/usr/bin/env bash
# Sets up the machine, builds corvel and runs every test (GoogleTest through ctest, then pytest).
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
./build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
PYTHONPATH="$PWD/build/python" /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/py
