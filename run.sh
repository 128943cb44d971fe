#!/usr/bin/env bash
# Sets up the machine, builds corvel and runs the example farm script in examples/.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
./build.sh
export CORVEL_ROOT="$PWD/examples"
PYTHONPATH="$PWD/build/python" exec /usr/bin/python3 examples/scripts/farm.py "$@"
