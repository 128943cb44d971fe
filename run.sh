#!/usr/bin/env bash
# Runs the example farm as a launcher runs a farm script: sets up the machine, builds the Python module
# (nothing else), starts the practice world on its farm map, and runs examples/scripts/farm.py through
# tools/launch.py, which opens the run's session log and speech transcript under examples/logs, checks
# the settings and says what it finds, farms for a few minutes (start, farm_patrol, stop with the run's
# summary) and closes both files. The world is stopped again at the end. ./run.sh 1.5 farms for a
# minute and a half.
#
# PRACTICE_WORLD_ARGS passes options to the practice world, e.g. PRACTICE_WORLD_ARGS="--die-every 90"
# ./run.sh 3 for a farm where the character dies (python3 -m practice_world --help lists them).
#
# The world listens on examples/config.ini's agent_port. When another program holds that port (a
# second ./run.sh, a game), the world takes a free port and the launcher runs the farm on that port
# (--agent-port); examples/config.ini is never changed.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
./build.sh corvel_py
port=$(sed -n 's/^agent_port *[=:] *\([0-9]*\).*/\1/p' examples/config.ini | head -n 1)
port=${port:-48930}
world_log=$(mktemp)
world=""
cleanup() {
    if [ -n "$world" ]; then kill "$world" 2>/dev/null || true; wait "$world" 2>/dev/null || true; fi
    rm -f "$world_log"
}
trap cleanup EXIT

# Starts the world on the given port (0: a free one) and waits for its own "listening" line, so a
# program already on the port is never farmed in its place. Sets `world` and `listening` (its port).
start_world() {
    : >"$world_log"
    # shellcheck disable=SC2086  # the options are words
    /usr/bin/python3 -m practice_world --farm --port "$1" ${PRACTICE_WORLD_ARGS:-} </dev/null >"$world_log" 2>&1 &
    world=$!
    for _ in $(seq 100); do
        if grep -q "listening on" "$world_log"; then
            listening=$(sed -n 's/.*listening on .*:\([0-9]*\)$/\1/p' "$world_log" | head -n 1)
            return 0
        fi
        if ! kill -0 "$world" 2>/dev/null; then
            wait "$world" 2>/dev/null || true
            world=""
            return 1
        fi
        sleep 0.1
    done
    return 1
}

listening=""
if ! start_world "$port"; then
    cat "$world_log" >&2
    grep -q "cannot listen" "$world_log" || { echo "run.sh: the practice world did not start" >&2; exit 1; }
    echo "run.sh: port $port of examples/config.ini is taken; the practice world takes a free port instead" >&2
    start_world 0 || { cat "$world_log" >&2; echo "run.sh: the practice world did not start" >&2; exit 1; }
fi
cat "$world_log"
launch=(tools/launch.py)
[ "$listening" = "$port" ] || launch+=(--agent-port "$listening")
CORVEL_ROOT="$PWD/examples" PYTHONPATH="$PWD/build/python" /usr/bin/python3 "${launch[@]}" examples/scripts/farm.py "$@"
