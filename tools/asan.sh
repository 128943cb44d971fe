#!/usr/bin/env bash
# Builds the core library, the C++ tests and the Python module with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan (not the benchmarks) and runs every C++ test in one
# shuffled process: any memory error, leak or undefined behaviour fails the run. Extra arguments go to
# the test binary, e.g.
#   tools/asan.sh --gtest_filter='Json*'
# After the C++ suite, every fuzz target of tools/fuzz.sh runs for FUZZ_SECONDS (60; 0: none).
# --build-only builds and runs nothing; --pytest runs the flows instead of the C++ suite, on the
# module of build-asan, with the sanitizer runtime preloaded into the (uninstrumented) interpreter;
# extra arguments then go to pytest, e.g. tools/asan.sh --pytest tests/py/test_config.py
# -O1 and line tables only (-g1) keep the build cheap while reports still name files and lines; the
# module links without link-time optimisation, which under the sanitizers took minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${ASAN_JOBS:-$(nproc)}"
mode=cpp
case "${1:-}" in
  --build-only) mode=build; shift ;;
  --pytest) mode=pytest; shift ;;
esac
targets=(--target corvel_tests)
# The flows start the practice world's stand-in programs (the game client, the screen reader).
[ "$mode" = cpp ] || targets+=(--target corvel_py --target practice_standin)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=/usr/bin/python3 \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build build-asan -j "$jobs" "${targets[@]}"
# Undefined behaviour ends the process (-fno-sanitize-recover) with its stack.
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
case "$mode" in
  build) exit 0 ;;
  cpp)
    ASAN_OPTIONS="detect_leaks=1 strict_string_checks=1 detect_stack_use_after_return=1 ${ASAN_OPTIONS:-}" \
      ./build-asan/tests/cpp/corvel_tests --gtest_shuffle --gtest_brief=1 "$@"
    # Then a short run of every fuzz target (clang, its own build in build-fuzz), their kept crashes
    # first; FUZZ_SECONDS=0 leaves them out.
    [ "${FUZZ_SECONDS:-60}" = 0 ] || FUZZ_JOBS="$jobs" tools/fuzz.sh --seconds "${FUZZ_SECONDS:-60}" ;;
  pytest)
    # The interpreter is not instrumented, so the runtime must be loaded before it; what CPython
    # itself keeps until exit is no leak of ours (tools/asan-python.supp names only CPython's own).
    # PYTHONMALLOC=malloc: objects in CPython's own arenas are memory the leak check never scans, so
    # what only a Python object still points to would read as leaked.
    # Every process writes its report to a file of its own (log_path: <prefix>.<pid>): a flow's
    # worker or program that dies under pytest's capture leaves its report there, and any report
    # fails the run.
    cache=$(mktemp -d)
    trap 'rm -rf "$cache"' EXIT
    reports="$PWD/build-asan/reports"
    rm -rf "$reports" && mkdir -p "$reports"
    [ $# -gt 0 ] || set -- tests/py
    rc=0
    PYTHONMALLOC=malloc LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)" \
    ASAN_OPTIONS="detect_leaks=1 malloc_context_size=4 log_path=$reports/asan ${ASAN_OPTIONS:-}" \
    UBSAN_OPTIONS="log_path=$reports/ubsan $UBSAN_OPTIONS" \
    LSAN_OPTIONS="suppressions=$PWD/tools/asan-python.supp print_suppressions=0 ${LSAN_OPTIONS:-}" \
    PYTHONPATH="$PWD/build-asan/python" PYTHONPYCACHEPREFIX="$cache" \
      /usr/bin/python3 -m pytest -q -p no:cacheprovider "$@" || rc=$?
    found=("$reports"/*)
    if [ -e "${found[0]}" ]; then
      for f in "${found[@]}"; do echo "asan: report of one process: $f"; cat "$f"; done
      [ "$rc" != 0 ] || rc=1
    fi
    exit "$rc" ;;
esac
