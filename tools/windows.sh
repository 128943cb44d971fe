#!/usr/bin/env bash
# The Windows build: cross-compiles the core library and the C++ suite with Debian's mingw-w64 into
# build-windows/, and with --test runs the suite under Wine on a headless X server of its own.
#   tools/windows.sh                          # build only
#   tools/windows.sh --test                   # build, then run the whole suite under Wine
#   tools/windows.sh --test --gtest_filter='Regex*'
#   tools/windows.sh --bench                  # build, then run the Windows platform's benchmark under Wine
#   tools/windows.sh --deps-only              # only the libraries
# The libraries the engine links (PCRE2, fmt, libzip, curl over Schannel, libarchive over CNG,
# GoogleTest) are built from Debian's source packages, static, into a prefix outside the tree that is
# kept from one run to the next and rebuilt one library at a time when its version or its recipe
# changes: ${CORVEL_MINGW_DEPS:-${XDG_CACHE_HOME:-~/.cache}/corvel/mingw-deps}. nlohmann-json and
# the Boost graph headers are header-only: the host's copies, seen through a folder of links, so no
# other host header reaches the Windows compiler. The Python module is not built here: this machine
# has no Windows Python (a Windows machine with Python 3.11+ and pybind11 builds it; see README).
# Everything it runs under Wine runs in a Wine prefix and on an X display of this script's own, both
# ended when it ends, however it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD

run_tests=0
run_bench=0
deps_only=0
test_args=()
for a in "$@"; do
  case "$a" in
    --test) run_tests=1 ;;
    --bench) run_bench=1 ;;
    --deps-only) deps_only=1 ;;
    *) test_args+=("$a") ;;
  esac
done

fail() { echo "windows: $*" >&2; exit 1; }

triple=x86_64-w64-mingw32
jobs="${CORVEL_WINDOWS_JOBS:-$(nproc)}"
deps="${CORVEL_MINGW_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/corvel/mingw-deps}"
prefix="$deps/prefix"
build="$tree/build-windows"

# What the build needs, each named when missing.
for tool in cmake ninja pkg-config "$triple-g++-posix" "$triple-gcc-posix" dpkg-source; do
  command -v "$tool" >/dev/null || fail "missing $tool (./setup.sh installs it)"
done
[ -f /usr/$triple/lib/libz.a ] || fail "missing zlib for Windows, libz-mingw-w64-dev (./setup.sh installs it)"
[ -f /usr/src/googletest/CMakeLists.txt ] || fail "missing GoogleTest's source, googletest (./setup.sh installs it)"
for header in nlohmann/json.hpp boost/graph/adjacency_list.hpp; do
  [ -f "/usr/include/$header" ] || fail "missing /usr/include/$header (./setup.sh installs nlohmann-json3-dev, libboost-graph-dev)"
done
wine64=""
for candidate in /usr/lib/wine/wine64 /usr/lib/x86_64-linux-gnu/wine/wine64 "$(command -v wine64 || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine64=$candidate; break; fi
done
[ -n "$wine64" ] || fail "missing Wine's 64-bit loader wine64 (./setup.sh installs wine64)"
wineserver=""
for candidate in "$(dirname "$wine64")/wineserver" "$(command -v wineserver || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wineserver=$candidate; break; fi
done
[ -n "$wineserver" ] || fail "missing wineserver (./setup.sh installs wine64)"
if [ "$run_tests" -eq 1 ] || [ "$run_bench" -eq 1 ]; then
  command -v Xvfb >/dev/null || fail "missing Xvfb (./setup.sh installs xvfb)"
fi

# Ends what this script started, by its own pid and its own prefix, on every way out.
xvfb_pid=""
wine_prefixes=()
cleanup() {
  local p
  if declare -F platform_suite_world_end >/dev/null; then platform_suite_world_end; fi
  for p in "${wine_prefixes[@]}"; do
    WINEPREFIX="$p" "$wineserver" -k 2>/dev/null || true
  done
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A Wine prefix of the script's own: console programs, no Mono or Gecko to install, no debug chatter,
# and no debugger that a crash would wait on: a crashed program ends at once with its fault's code.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d"
# How long a suite may run under Wine before it counts as hung (seconds).
suite_limit="${CORVEL_WINDOWS_TEST_TIMEOUT:-1800}"
wine_prefix() {
  local p=$1
  wine_prefixes+=("$p")
  mkdir -p "$p"
}

# ---- the libraries ---------------------------------------------------------------------------------

toolchain="$tree/cmake/mingw-w64.cmake"
toolchain_sum=$(sha256sum "$toolchain" | cut -c1-16)
common_cmake=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCORVEL_MINGW_PREFIX="$prefix"
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -DCMAKE_INSTALL_LIBDIR=lib)

# Each library's recipe: its CMake options. A change here rebuilds that library.
declare -A recipe
recipe[pcre2]="-DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_JIT=ON
  -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_BUILD_TESTS=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_SUPPORT_LIBZ=OFF
  -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF -DBUILD_STATIC_LIBS=ON"
recipe[fmtlib]="-DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON"
recipe[libzip]="-DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF
  -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON"
recipe[curl]="-DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF
  -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DHTTP_ONLY=ON
  -DCURL_DISABLE_LDAP=ON -DENABLE_UNICODE=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none"
recipe[libarchive]="-DENABLE_CNG=ON -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_ZLIB=ON
  -DENABLE_BZip2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_LZ4=OFF -DENABLE_LIBB2=OFF -DENABLE_LIBXML2=OFF
  -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF
  -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF -DENABLE_WERROR=OFF"
recipe[googletest]="-DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF"

# The versions of a source package that the machine's deb-src entries offer, the newest first.
source_versions() {
  apt-cache showsrc "$1" 2>/dev/null | awk -v p="$1" '/^Package:/ { ours = ($2 == p) } ours && /^Version:/ { print $2 }' |
    sort -u | sort -r -V
}

stamp_of() { echo "$2 | ${recipe[$1]} | toolchain $toolchain_sum"; }

# Fetches, configures, builds and installs one library; its output goes to its log. The newest
# version first; one that the archive no longer serves gives way to the next (the version built is
# kept beside the stamp).
build_library() {
  local name=$1 src_root="$deps/src/$1" work="$deps/build/$1"
  rm -rf "$src_root" "$work"
  mkdir -p "$src_root" "$work"
  local source_dir="" version
  if [ "$name" = googletest ]; then
    source_dir=/usr/src/googletest
    version=$2
  else
    for version in $(source_versions "$name"); do
      if (cd "$src_root" && apt-get source -q "$name=$version"); then
        source_dir=$(find "$src_root" -mindepth 1 -maxdepth 1 -type d | head -1)
        break
      fi
      rm -rf "${src_root:?}"/*
    done
    [ -n "$source_dir" ] || { echo "no version of the source package $name could be fetched"; return 1; }
  fi
  echo "$version" > "$deps/stamps/$name.built"
  # shellcheck disable=SC2086
  cmake -S "$source_dir" -B "$work" "${common_cmake[@]}" ${recipe[$name]}
  cmake --build "$work" -j "$jobs" -- -l "$jobs"
  cmake --install "$work"
  rm -rf "$src_root" "$work"
}

# libarchive's Windows build installs a DLL beside the static library and names the static one
# differently; the link must take the static one under the name pkg-config gives.
settle_libarchive() {
  if [ -f "$prefix/lib/libarchive_static.a" ]; then
    mv -f "$prefix/lib/libarchive_static.a" "$prefix/lib/libarchive.a"
  fi
  rm -f "$prefix/lib/libarchive.dll.a" "$prefix/bin/libarchive.dll"
}

# The header-only libraries: links to the host's headers in a folder of their own, and a CMake
# package for nlohmann-json that names it.
settle_headers() {
  local inc="$prefix/include-host"
  rm -rf "$inc"
  mkdir -p "$inc" "$prefix/lib/cmake/nlohmann_json"
  ln -s /usr/include/nlohmann "$inc/nlohmann"
  ln -s /usr/include/boost "$inc/boost"
  local version
  version=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev | sed 's/-.*//')
  cat > "$prefix/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<EOF
# The host's nlohmann-json headers, seen through links in a folder of their own (tools/windows.sh).
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$inc")
endif()
EOF
  cat > "$prefix/lib/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake" <<EOF
set(PACKAGE_VERSION "$version")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
EOF
}

build_dependencies() {
  mkdir -p "$deps/stamps" "$deps/logs" "$prefix"
  # One run at a time builds the prefix: another checkout's run waits here.
  exec 9>"$deps/lock"
  flock 9
  # libarchive's configure runs its test programs under Wine: in a prefix of the libraries' own.
  wine_prefix "$deps/wine"
  export WINEPREFIX="$deps/wine"
  local names=(pcre2 fmtlib libzip curl libarchive googletest) name version built
  declare -A versions pids
  for name in "${names[@]}"; do
    if [ "$name" = googletest ]; then
      version=$(dpkg-query -W -f='${Version}' googletest)
    else
      version=$(source_versions "$name" | head -1)
      [ -n "$version" ] || fail "missing the source package $name: no deb-src entry (./setup.sh adds it)"
    fi
    versions[$name]=$version
    if [ "$(cat "$deps/stamps/$name" 2>/dev/null)" = "$(stamp_of "$name" "$version")" ]; then continue; fi
    echo "windows: building $name $version for Windows (log: $deps/logs/$name.log)"
    rm -f "$deps/stamps/$name"
    build_library "$name" "$version" > "$deps/logs/$name.log" 2>&1 &
    pids[$name]=$!
  done
  local failed=()
  for name in "${!pids[@]}"; do
    if wait "${pids[$name]}"; then
      [ "$name" = libarchive ] && settle_libarchive
      built=$(cat "$deps/stamps/$name.built")
      [ "$built" = "${versions[$name]}" ] || echo "windows: $name ${versions[$name]} is not served by the archive; built $built"
      stamp_of "$name" "${versions[$name]}" > "$deps/stamps/$name"
    else
      failed+=("$name")
    fi
  done
  WINEPREFIX="$deps/wine" "$wineserver" -k 2>/dev/null || true
  unset WINEPREFIX
  if [ ${#failed[@]} -gt 0 ]; then
    for name in "${failed[@]}"; do tail -n 30 "$deps/logs/$name.log" >&2; done
    fail "the Windows build of ${failed[*]} failed (logs in $deps/logs)"
  fi
  settle_headers
  flock -u 9
}

build_dependencies
[ "$deps_only" -eq 1 ] && exit 0

# ---- the Windows platform's own suite (tests/windows) -------------------------------------------------
# The platform proven against Windows itself: its windows, keys, clipboard, processes, speech library
# and sounds, the engine's own desktop work, and the game link from a Windows process.

build_platform_suite() {
  cmake --build "$build" -j "$jobs" --target corvel_windows_tests corvel_bench_platform
}

# PlaySoundW plays through Wine's ALSA driver. A machine without a sound card gets ALSA's null device
# from a configuration of this script's own (the user's ALSA settings are neither read nor changed).
platform_suite_sound() {
  local conf="$build/alsa-null.conf"
  printf '%s\n' '# ALSA for the Windows suite under Wine (tools/windows.sh): sound goes nowhere.' \
    'pcm.!default { type null }' > "$conf"
  export ALSA_CONFIG_PATH="$conf"
}

# A practice world for the game-link test, when nothing before has named one in
# CORVEL_PRACTICE_WORLD_PORT: Linux Python on a free loopback port, ended with the script.
platform_world_pid=""
platform_suite_world() {
  [ -n "${CORVEL_PRACTICE_WORLD_PORT:-}" ] && return 0
  local out="$build/platform-world.out"
  rm -f "$out"
  (cd "$tree" && exec /usr/bin/python3 -m practice_world --port 0 </dev/null >"$out" 2>&1) &
  platform_world_pid=$!
  for _ in $(seq 1 100); do
    grep -q "listening on" "$out" 2>/dev/null && break
    kill -0 "$platform_world_pid" 2>/dev/null || break
    sleep 0.1
  done
  local port
  port=$(sed -n 's/^practice world agent listening on .*:\([0-9]*\)$/\1/p' "$out")
  [ -n "$port" ] || fail "the practice world did not start (its output: $out)"
  export CORVEL_PRACTICE_WORLD_PORT=$port
}

platform_suite_world_end() {
  if [ -n "$platform_world_pid" ]; then
    kill "$platform_world_pid" 2>/dev/null || true
    wait "$platform_world_pid" 2>/dev/null || true
    platform_world_pid=""
  fi
}

# The platform's benchmark (bench/windows), alone on the display; its table is the output.
run_platform_bench() {
  local rc=0
  "$wine64" "$build/tests/windows/corvel_bench_platform.exe" &
  wait $! || rc=$?
  return "$rc"
}

# Runs the suite in the background, as the C++ suite runs, so an interrupt reaches the trap at once.
run_platform_suite() {
  platform_suite_sound
  platform_suite_world
  local rc=0
  timeout -k 10 "$suite_limit" "$wine64" "$build/tests/windows/corvel_windows_tests.exe" --gtest_brief=1 "${test_args[@]}" &
  wait $! || rc=$?
  platform_suite_world_end
  return "$rc"
}

# ---- the engine and its suite ------------------------------------------------------------------------

echo "windows: the Python module is left out: this machine has no Windows Python (a Windows Python 3.11+ with pybind11 builds it)"
cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCORVEL_MINGW_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target corvel_core corvel_tests
build_platform_suite
[ "$run_tests" -eq 1 ] || [ "$run_bench" -eq 1 ] || exit 0

# ---- the suite under Wine -----------------------------------------------------------------------------

# An X server of our own (Wine's windows, clipboard and input need one): Xvfb picks a free display
# itself and tells its number once it is ready.
display_file="$build/xvfb.display"
rm -f "$display_file"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$display_file" >"$build/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$display_file" ] || fail "the X server Xvfb did not start (log: $build/xvfb.log)"
export DISPLAY=":$(tr -dc 0-9 < "$display_file")"

# A Wine prefix of the suite's own, made afresh when missing or broken.
test_prefix="$build/wine-prefix"
wine_prefix "$test_prefix"
export WINEPREFIX="$test_prefix"
if [ ! -f "$test_prefix/system.reg" ]; then
  if ! "$wine64" wineboot --init >"$build/wineboot.log" 2>&1 || ! "$wineserver" -w || [ ! -f "$test_prefix/system.reg" ]; then
    rm -rf "$test_prefix"
    fail "the Wine prefix $test_prefix could not be made (log: $build/wineboot.log)"
  fi
fi

if [ "$run_bench" -eq 1 ]; then
  set +e
  run_platform_bench
  bench_rc=$?
  set -e
  [ "$run_tests" -eq 1 ] && [ "$bench_rc" -eq 0 ] || exit "$bench_rc"
fi

left_out="$build/tests/cpp/left_out.txt"
if [ -s "$left_out" ]; then
  echo "windows: $(wc -l < "$left_out") test(s) left out of the Windows build (reasons in tests/cpp/CMakeLists.txt); those skipped at run time say why"
else
  echo "windows: no test left out of the Windows build"
fi
# The C++ suite under the time limit: a test that hangs ends the run as a failure that names it,
# never a run that waits for ever. Its whole output goes to a log; the console gets it without the
# lines of tests that started and passed, so GoogleTest's own summary comes last. It runs in the
# background so that an interrupt reaches this script at once (bash runs a trap only between
# commands), and the trap's wineserver -k ends it.
run_cpp_suite() {
  local log="$build/tests/cpp/suite.log" rc=0 last
  timeout -k 10 "$suite_limit" "$wine64" "$build/tests/cpp/corvel_tests.exe" "${test_args[@]}" >"$log" 2>&1 &
  wait $! || rc=$?
  grep -a -v -E '^\[ (RUN      |      OK )\]' "$log" || true
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    last=$(grep -a -E '^\[ RUN      \]' "$log" | tail -n 1 | sed 's/^\[ RUN      \] //')
    echo "windows: the C++ suite did not end within $suite_limit s; the test that was running: ${last:-none} (log: $log)" >&2
  fi
  return "$rc"
}
set +e
run_cpp_suite
rc=$?
echo "windows: the Windows platform's suite (tests/windows)"
run_platform_suite
platform_rc=$?
set -e
[ "$rc" -ne 0 ] && exit "$rc"
exit "$platform_rc"
