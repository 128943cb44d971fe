#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz and runs each: first every kept regression case (fuzz/regressions/<target>/, each a
# crash a run once found), then a fuzzing run of --seconds (60 unless told) from the target's corpus
# (fuzz/corpus/<target>/). New corpus entries go to build-fuzz/corpus, never into the tree; a crash
# leaves its input in build-fuzz/artifacts and fails the run: keep it under fuzz/regressions/<target>/
# once it is mended. Targets run side by side, FUZZ_JOBS (4) at a time. E.g.
#   tools/fuzz.sh                      # every target, a minute each
#   tools/fuzz.sh --seconds 600 fuzz_wire
#   tools/fuzz.sh --build-only
# clang and its sanitizer runtimes come from Debian (clang-14, libclang-rt-14-dev); setup.sh installs
# them here when missing, so the ordinary build never needs clang.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
build_only=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --build-only) build_only=1; shift ;;
    *) targets+=("$1"); shift ;;
  esac
done

./setup.sh clang-14 libclang-rt-14-dev

# The library and the targets carry the coverage hooks (fuzzer-no-link); only the targets link the
# fuzzer's main. -O1 and line tables keep the build cheap while reports still name files and lines.
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=/usr/bin/python3 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCORVEL_FUZZ=ON -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF >/dev/null
cmake --build build-fuzz -j "${FUZZ_JOBS:-4}" --target corvel_fuzzers
[ "$build_only" = 1 ] && exit 0

if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
export ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
mkdir -p build-fuzz/artifacts build-fuzz/logs

run_one() {
  local t="$1" bin="build-fuzz/fuzz/$1"
  local log="build-fuzz/logs/$t.log"
  # The kept crashes first: each runs once and must pass.
  local cases=()
  [ -d "fuzz/regressions/$t" ] && mapfile -t cases < <(find "fuzz/regressions/$t" -type f | sort)
  if [ ${#cases[@]} -gt 0 ] && ! "$bin" "${cases[@]}" >"$log" 2>&1; then
    echo "fuzz: $t: a kept regression case fails again (see $log)"
    return 1
  fi
  local corpus="build-fuzz/corpus/$t"
  mkdir -p "$corpus"
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
      -artifact_prefix="build-fuzz/artifacts/$t-" "$corpus" "fuzz/corpus/$t" >>"$log" 2>&1; then
    echo "fuzz: $t: $(grep -Eo '#[0-9]+' "$log" | tail -1 | tr -d '#') runs in ${seconds}s, no fault"
  else
    echo "fuzz: $t: FAULT (see $log; the input is in build-fuzz/artifacts/)"
    return 1
  fi
}

failed=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "${FUZZ_JOBS:-4}" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit "$failed"
