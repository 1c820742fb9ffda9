#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages, when it is
# missing. Run as root (or with sudo available). With --tests it also
# installs the browser the report's test opens the page in, gdb, which a
# test debugs the DLL with, and lcov, whose genhtml a test makes pages of
# `orvo --coverage` with; the main job needs none of them.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libbenchmark-dev libpng-dev libgif-dev libunicorn-dev nlohmann-json3-dev libssl-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  # BFD, which reads the DLL's DWARF for `orvo --coverage`.
  binutils-dev
  # The example programs: the C cross compiler and mingw-w64's C run-time and Win32 headers.
  gcc-mingw-w64-i686-win32 mingw-w64-i686-dev
  # The fuzz targets: clang++ and its libFuzzer runtime, which clang only recommends.
  clang libclang-rt-14-dev
)

case "${1:-}" in
  --tests) packages+=(chromium fonts-dejavu-core gdb lcov) ;;
  "") ;;
  *) echo "usage: tools/setup.sh [--tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
