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
world_log=$(mktemp)
/usr/bin/python3 -m practice_world --farm --port "${port:-48930}" </dev/null >"$world_log" 2>&1 &
world=$!
trap 'kill "$world" 2>/dev/null || true; wait "$world" 2>/dev/null || true; rm -f "$world_log"' EXIT
# Wait for the world's own "listening" line: a program already on the port (a world left running)
# would answer a probe, and the farm would run against it.
for _ in $(seq 100); do
    grep -q "listening on" "$world_log" && break
    if ! kill -0 "$world" 2>/dev/null; then
        cat "$world_log" >&2
        echo "run.sh: the practice world did not start" >&2
        exit 1
    fi
    sleep 0.1
done
cat "$world_log"
PYTHONPATH="$PWD/build/python" /usr/bin/python3 examples/scripts/farm.py "$@"
