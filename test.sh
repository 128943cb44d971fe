#!/usr/bin/env bash
# Sets up the machine, builds corvel and runs every test: GoogleTest through ctest and once more
# shuffled in one process, pytest, then the Windows build's two suites under Wine (tools/windows.sh).
# CORVEL_TEST_WINDOWS=0 leaves the Windows suites out, for a quicker run of the Linux ones alone.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
./build.sh
# The Windows tree builds at the lowest priority while the Linux suites run: they mostly wait on
# sockets and timers, so it takes the CPU they leave idle.
windows=${CORVEL_TEST_WINDOWS:-1}
if [ "$windows" != 0 ]; then
    nice -n 19 tools/windows.sh > build-windows.log 2>&1 &
    windows_build=$!
fi
# Most tests wait on timers and sockets, so twice as many shards as cores. A shard that fails under
# that load fails the run; it runs once more alone only to say which kind of fault it is (one that
# fails again, or one that fails only beside others: a deadline that load misses, or state shared).
ctest_rc=0
if ! ctest --test-dir build --output-on-failure -j "$((2 * $(nproc)))"; then
    ctest_rc=1
    failed_shards=$(tr '\n' ' ' < build/Testing/Temporary/LastTestsFailed.log)
    echo "ctest: running the failed shards once more, one at a time: $failed_shards"
    if ctest --test-dir build --output-on-failure --rerun-failed; then
        echo "ctest: FAILED under load, passed alone (a fault all the same): $failed_shards"
    fi
fi
# Once more in one process, shuffled and twice: a test that leaves shared state behind for the next
# one fails here (a ctest shard holds only a slice of the suite). It waits on real time-outs far more
# than it computes, so it runs beside pytest; its report follows pytest's.
one_process_log=$(mktemp)
# Its scratch folders on a memory file system, as ctest's (tests/cpp/CMakeLists.txt): every learned
# file is synced as the engine syncs it, and on a disk each sync is a wait.
one_process_tmp=/dev/shm; [ -d "$one_process_tmp" ] || one_process_tmp="${TMPDIR:-/tmp}"
TMPDIR="$one_process_tmp" ./build/tests/cpp/corvel_tests --gtest_shuffle --gtest_repeat=2 --gtest_brief=1 > "$one_process_log" 2>&1 &
one_process=$!
# The flows on twelve workers (tools/pytest.sh).
pytest_rc=0
failed_list=$(mktemp)
CORVEL_FAILED_TESTS="$failed_list" tools/pytest.sh || pytest_rc=$?
# A flow that failed among the parallel workers fails the run. A few run once more alone, only to say
# which kind of fault it is: one that fails again, or one that passes only alone (a deadline the
# loaded machine missed, or state an earlier flow left).
mapfile -t failed < <(sort -u "$failed_list"); rm -f "$failed_list"
if [ "$pytest_rc" -ne 0 ] && [ "${#failed[@]}" -gt 0 ] && [ "${#failed[@]}" -le 5 ]; then
    echo "pytest: ${#failed[@]} test(s) failed in the parallel run; running them once more, one at a time:"
    printf '  %s\n' "${failed[@]}"
    if PYTHONPATH="$PWD/build/python" /usr/bin/python3 -m pytest -q -p no:cacheprovider "${failed[@]}"; then
        echo "pytest: FAILED in the parallel run, passed alone (a fault all the same): ${failed[*]}"
    fi
fi
one_process_rc=0
wait "$one_process" || one_process_rc=$?
cat "$one_process_log"
# A test that failed in the shuffled run fails the run. A few run once more by themselves, only to
# say which kind of fault it is: one of its own fails again; a pass means an earlier test left state
# behind for it that no module's reset clears (a thread still running, a state nobody registered).
if [ "$one_process_rc" -ne 0 ]; then
    mapfile -t one_failed < <(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/]*\.[A-Za-z0-9_/]*\) (.*/\1/p' "$one_process_log" | sort -u)
    if [ "${#one_failed[@]}" -gt 0 ] && [ "${#one_failed[@]}" -le 5 ]; then
        filter=$(IFS=:; echo "${one_failed[*]}")
        echo "the one-process run: ${#one_failed[@]} test(s) failed; running them once more by themselves: $filter"
        if TMPDIR="$one_process_tmp" ./build/tests/cpp/corvel_tests --gtest_filter="$filter" --gtest_repeat=2 --gtest_brief=1; then
            echo "the one-process run: passed by themselves, so an earlier test left state behind: $filter"
        fi
    fi
fi
rm -f "$one_process_log"
# The C++ suite and the Windows platform's suite under Wine (a hang ends as a failure, see
# CORVEL_WINDOWS_TEST_TIMEOUT in tools/windows.sh).
windows_rc=0
if [ "$windows" = 0 ]; then
    echo "windows: the Windows suites left out (CORVEL_TEST_WINDOWS=0)"
elif ! wait "$windows_build"; then
    tail -n 60 build-windows.log
    windows_rc=1
else
    tools/windows.sh --test || windows_rc=$?
fi
[ "$ctest_rc" -eq 0 ] || echo "ctest failed"
[ "$one_process_rc" -eq 0 ] || echo "the one-process shuffled C++ run failed"
[ "$pytest_rc" -eq 0 ] || echo "pytest failed"
[ "$windows_rc" -eq 0 ] || echo "the Windows build or its suites under Wine failed"
[ "$ctest_rc" -eq 0 ] && [ "$one_process_rc" -eq 0 ] && [ "$pytest_rc" -eq 0 ] && [ "$windows_rc" -eq 0 ]
