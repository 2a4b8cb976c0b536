#!/bin/sh
# Builds the Windows edition: dist/Vindrel.exe, one static, stripped executable that needs nothing
# beside it but its vindrel.ini. Qt for Windows comes from tools/build-qt-windows.sh (built once,
# then taken from its cache).
#
#   tools/build-windows.sh [build dir]      default build dir: build-windows
#
# Environment: as tools/build-qt-windows.sh; CMAKE_BUILD_TYPE (default Release).
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-windows}
case $BUILD in /*) ;; *) BUILD=$(pwd)/$BUILD ;; esac

QT=$("$ROOT/tools/build-qt-windows.sh" | tail -n 1)
[ -x "$QT/bin/qt-cmake" ] || { echo "build-windows: no Qt for Windows in '$QT'" >&2; exit 1; }

"$QT/bin/qt-cmake" -S "$ROOT" -B "$BUILD" -G Ninja \
    -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-Release}" \
    -DVINDREL_TESTS=OFF \
    -DVINDREL_WERROR=ON \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$QT/mingw-w64-x86_64.cmake"
cmake --build "$BUILD" --target Vindrel --parallel "${JOBS:-$(nproc)}"

mkdir -p "$ROOT/dist"
x86_64-w64-mingw32-strip -o "$ROOT/dist/Vindrel.exe" "$BUILD/bin/Vindrel.exe"
ls -l "$ROOT/dist/Vindrel.exe"
