#!/bin/sh
# Cross-compiles the Windows-only sources and the resource script with MinGW-w64 (warnings as
# errors), links what needs no Qt into wintest.exe and runs it under Wine.
# Usage: wine_test.sh <source dir> <work dir>. Exit code 77 when the tools are missing.
set -eu

src=$1
work=$2

cxx=$(command -v x86_64-w64-mingw32-g++ || true)
windres=$(command -v x86_64-w64-mingw32-windres || true)
wine=$(command -v wine64 || true)
[ -n "$wine" ] || { [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64; } || true
[ -n "$wine" ] || wine=$(command -v wine || true)
if [ -z "$cxx" ] || [ -z "$windres" ]; then
    echo "skipped: the MinGW-w64 cross compiler (x86_64-w64-mingw32-g++, -windres) is not installed"
    exit 77
fi
if [ -z "$wine" ]; then
    echo "skipped: Wine (wine64) is not installed"
    exit 77
fi

wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=$(dirname "$wine")/wineserver64
[ -x "$wineserver" ] || wineserver=$(dirname "$wine")/wineserver

mkdir -p "$work"
flags="-std=c++20 -O1 -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Werror"
includes="-I$src/net -I$src/display -I$src/battery"
objects=
for source in net/udpsocket.cpp net/wsaerror.cpp display/displayrequest_win.cpp \
              battery/powersource_win.cpp tests/windows/wintest.cpp; do
    object=$work/$(basename "$source" .cpp).o
    echo "compile $source"
    "$cxx" $flags $includes -c "$src/$source" -o "$object"
    objects="$objects $object"
done
echo "compile app/resources/vindrel.rc"
"$windres" -O coff "$src/app/resources/vindrel.rc" -o "$work/vindrel_rc.o"
# Static, so that no MinGW runtime DLL has to be found at run time.
"$cxx" -static -o "$work/wintest.exe" $objects "$work/vindrel_rc.o" -lws2_32 -luser32 -lversion

# A prefix of its own for each run; the first start of a prefix takes a few seconds.
prefix=$(mktemp -d "${TMPDIR:-/tmp}/vindrel-wine.XXXXXX")
cleanup() {
    [ ! -x "$wineserver" ] || WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
    rm -rf "$prefix"
}
trap cleanup EXIT INT TERM
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
echo "run wintest.exe under $wine"
"$wine" "$work/wintest.exe"
