#!/usr/bin/env bash
# Installs the Debian packages that building and testing corvel need; with package names, only those
# (tools/fuzz.sh asks for clang so).
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ pkg-config
  python3 python3-dev python3-pytest python3-pytest-xdist pybind11-dev
  nlohmann-json3-dev libpcre2-dev libfmt-dev
  libcurl4-openssl-dev libssl-dev openssl libzip-dev libarchive-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libboost-graph-dev ccache
)
[ $# -eq 0 ] || PACKAGES=("$@")
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
