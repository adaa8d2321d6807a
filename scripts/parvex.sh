#!/usr/bin/env bash
# Installs what a Debian 12 machine lacks, builds Parvex, then starts it
# (`run`) or runs every test (`test`).
set -euo pipefail
mode=${1:-run}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PARVEX_BUILD_DIR:-$root/build}

packages=(cmake ninja-build g++ qt6-base-dev libgl-dev fonts-wine)
if [ "$mode" = test ]; then
  packages+=(libgtest-dev libgmock-dev libssl-dev libbenchmark-dev)
fi
"$root/scripts/install-missing.sh" "${packages[@]}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARVEX_TESTS="$([ "$mode" = test ] && echo ON || echo OFF)"
cmake --build "$build" -j"$(nproc)"

case "$mode" in
  run) exec "$build/src/parvex" ;;
  test) (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)") && "$root/scripts/windows-test.sh" ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac
