#!/usr/bin/env bash
# Sets up the machine, builds corvel, starts the practice world on its farm map on the example's agent
# port, runs the example farm script against it (start, farm_patrol for a few minutes, stop with the
# run's summary) and stops the world again. ./run.sh 1.5 farms for a minute and a half.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
./build.sh
export CORVEL_ROOT="$PWD/examples"
port=$(sed -n 's/^agent_port *= *\([0-9]*\).*/\1/p' examples/config.ini | head -n 1)
/usr/bin/python3 -m practice_world --farm --port "${port:-48930}" </dev/null &
world=$!
trap 'kill "$world" 2>/dev/null || true; wait "$world" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/${port:-48930}") 2>/dev/null && break
    sleep 0.1
done
PYTHONPATH="$PWD/build/python" /usr/bin/python3 examples/scripts/farm.py "$@"
