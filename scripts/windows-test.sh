#!/usr/bin/env bash
# Builds the engine, its platform layer, parvex-cli and their tests for 64-bit
# Windows with mingw-w64, and runs the tests under Wine, headless. Installs
# what a Debian 12 machine lacks. The window is not built: there is no Qt for
# Windows here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PARVEX_WINDOWS_BUILD_DIR:-$root/build-windows}

# The posix flavour of the compiler: its libstdc++ has std::thread.
packages=(cmake ninja-build googletest g++-mingw-w64-x86-64-posix wine wine64)
"$root/scripts/install-missing.sh" "${packages[@]}"

toolchain=$root/cmake/mingw-w64-x86_64.cmake
gtest=$build/googletest

# GoogleTest for the target, from Debian's source package, into a prefix of
# this build folder.
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$build/googletest-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=OFF
  cmake --build "$build/googletest-build" -j"$(nproc)"
  cmake --install "$build/googletest-build" >/dev/null
fi

# Wine in a prefix of its own, without a display, and without the Mono and
# Gecko installers that a new prefix would offer. The build runs the tests
# too (GoogleTest's discovery), so the prefix is ready before it.
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
# One server for the build and every test (it may still run from a run that
# was cut short); stopping it at the end saves the prefix's registry.
wineserver -p || true
trap 'wineserver -k || true' EXIT
# Makes the prefix on the first run and starts its services on every run,
# here: started by the first test instead, they would inherit its output
# pipe and keep it open, so that CTest and the test discovery wait for an
# end that never comes.
wineboot -i >/dev/null 2>&1

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARVEX_WINDOW=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$gtest" -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
  -DPARVEX_WARNINGS_AS_ERRORS="${PARVEX_WARNINGS_AS_ERRORS:-OFF}"
cmake --build "$build" -j"$(nproc)"
cd "$build" && ctest --output-on-failure -j"$(nproc)"
