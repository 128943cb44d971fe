#!/usr/bin/env bash
# Installs the Debian packages that building and testing corvel need, and the source-package entry the
# Windows build fetches its libraries' sources through (tools/windows.sh); with package names, only
# those (tools/fuzz.sh asks for clang so), and with --deb-src among them the source entry too.
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ pkg-config
  python3 python3-dev python3-pytest python3-pytest-xdist pybind11-dev
  nlohmann-json3-dev libpcre2-dev libfmt-dev
  libcurl4-openssl-dev libssl-dev openssl libzip-dev libarchive-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libboost-graph-dev ccache
  # The Windows build (tools/windows.sh): the cross compiler with POSIX threads, Wine and a headless X
  # server to run its tests, zlib for Windows, and dpkg-dev for apt-get source.
  g++-mingw-w64-x86-64-posix wine64 wine xvfb libz-mingw-w64-dev dpkg-dev
)
want_sources=1
if [ $# -gt 0 ]; then
  want_sources=0
  PACKAGES=()
  for a in "$@"; do
    if [ "$a" = --deb-src ]; then want_sources=1; else PACKAGES+=("$a"); fi
  done
fi
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# A deb-src entry for each Debian entry of the machine's own (the same archive, suites, components and
# key), unless one is there already. Read from the machine's entries, so no archive is named here.
source_entry=/etc/apt/sources.list.d/corvel-deb-src.sources
added_sources=0
has_deb_src() {
  grep -Eqs '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
    grep -Eqs '^Types:.*\bdeb-src\b' /etc/apt/sources.list.d/*.sources
}
derive_deb_src() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || return 0
  # deb822 entries: each stanza of Types "deb" whose suites are this release's.
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$source_entry" ] || continue
    awk -v rel="$codename" '
      function flush() {
        if (is_deb && of_release && !off && n > 0) { print "Types: deb-src"; for (i = 1; i <= n; i++) print keep[i]; print "" }
        n = 0; is_deb = 0; of_release = 0; off = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") is_deb = 1; next }
      /^Enabled:[[:space:]]*no/ { off = 1 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == rel || index($i, rel "-") == 1) of_release = 1 }
      { keep[++n] = $0 }
      END { flush() }' "$f"
  done
  # One-line entries: "deb [options] uri suite components".
  local lines
  lines=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v rel="$codename" '$1 == "deb" {
      s = 2; if ($2 ~ /^\[/) { while ($s !~ /\]$/) s++; s++ }
      suite = $(s + 1)
      if (suite == rel || index(suite, rel "-") == 1) { sub(/^deb/, "deb-src"); print } }')
  if [ -n "$lines" ]; then
    printf '%s\n' "$lines" | awk '{
      s = 2; opts = ""; if ($2 ~ /^\[/) { while ($s !~ /\]$/) s++; s++ }
      printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", $s, $(s + 1)
      for (i = s + 2; i <= NF; i++) printf " %s", $i
      printf "\n"
      if ($0 ~ /signed-by=/) { match($0, /signed-by=[^] ]*/); printf "Signed-By: %s\n", substr($0, RSTART + 10, RLENGTH - 10) }
      printf "\n" }'
  fi
}
if [ "$want_sources" -eq 1 ] && ! has_deb_src; then
  entry=$(derive_deb_src)
  if [ -z "$entry" ]; then
    echo "setup: no Debian apt entry of this release to derive a deb-src entry from; tools/windows.sh cannot fetch sources" >&2
  else
    printf '# Source packages for the Windows build of corvel (tools/windows.sh), from the entries beside.\n%s\n' \
      "$entry" | $SUDO tee "$source_entry" >/dev/null
    added_sources=1
  fi
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ "$added_sources" -eq 1 ]; then
  $SUDO apt-get update
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
