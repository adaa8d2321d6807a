#!/usr/bin/env bash
# Installs what a Debian 12 machine lacks, builds Parvex, then starts it
# (`run`), runs every test (`test`) or makes its Debian packages (`package`).
set -euo pipefail
mode=${1:-run}
case "$mode" in
  run | test | package) ;;
  *) echo "usage: $0 [run|test|package]" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)

# fonts-wine: the Tahoma look-alike that the window is laid out in. The
# catalogues of the user's language are compiled by the build: gettext's
# tools for the engine's and parvex-cli's, Qt's Linguist tools for the
# window's; qt6-translations-l10n holds Qt's own (its dialogs' buttons).
packages=(cmake ninja-build g++ qt6-base-dev libgl-dev fonts-wine gettext qt6-l10n-tools qt6-tools-dev
          qt6-translations-l10n)
case "$mode" in
  # The tests take the packages apart with Debian's own checkers.
  test) packages+=(libgtest-dev libssl-dev par2 dpkg-dev file lintian desktop-file-utils
                   appstream man-db groff-base shared-mime-info bash-completion zsh fish) ;;
  package) packages+=(dpkg-dev file) ;;
esac
"$root/scripts/install-missing.sh" "${packages[@]}"

if [ "$mode" = package ]; then
  # A build of its own with Debian's build flags, hardening included.
  build=${PARVEX_BUILD_DIR:-$root/build-deb}
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
  export CXXFLAGS LDFLAGS
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARVEX_TESTS=OFF
  cmake --build "$build" -j"$(nproc)"
  (cd "$build" && cpack)
  exit 0
fi

build=${PARVEX_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARVEX_TESTS="$([ "$mode" = test ] && echo ON || echo OFF)" \
  -DPARVEX_WARNINGS_AS_ERRORS="${PARVEX_WARNINGS_AS_ERRORS:-OFF}"
cmake --build "$build" -j"$(nproc)"

case "$mode" in
  run) exec "$build/src/parvex" ;;
  # PARVEX_WINDOWS_TESTS=OFF: the Linux tests alone, without mingw-w64 and Wine.
  test) (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)") &&
    if [ "${PARVEX_WINDOWS_TESTS:-ON}" != OFF ]; then "$root/scripts/windows-test.sh"; fi ;;
esac
