#!/usr/bin/env bash
# Runs the flows the way test.sh does: pytest on twelve workers, each test file on one worker (its
# module fixtures are made once), against the module in build/python. Extra arguments go to pytest
# (tools/pytest.sh --durations=25).
set -euo pipefail
cd "$(dirname "$0")/.."
# Every worker would otherwise rewrite the asserts of all the test files itself, three seconds of
# CPU each before its first test: one collection fills pytest's rewrite cache, and the workers read
# it. The cache lives outside the tree and outlasts the run (a file's entry is renewed when the file
# changes), so a run after the first spends one second on that collection instead of four and a half.
cache="${XDG_CACHE_HOME:-$HOME/.cache}/corvel/pycache"
mkdir -p "$cache"
export PYTHONPATH="$PWD/build/python${PYTHONPATH:+:$PYTHONPATH}" PYTHONPYCACHEPREFIX="$cache"
unset PYTHONDONTWRITEBYTECODE
/usr/bin/python3 -m pytest -q -p no:cacheprovider --collect-only tests/py > /dev/null
# The flows mostly wait on the practice world (the whole suite keeps one core about half busy), so
# twelve workers share even one core.
/usr/bin/python3 -m pytest -q -p no:cacheprovider -n 12 --dist loadfile tests/py "$@"
