#!/bin/sh
# Builds a static Qt for 64-bit Windows from Debian's own qt6-base source package, once, into a
# cache outside the work tree; later runs find it there and only print its prefix.
#
#   tools/build-qt-windows.sh           build if needed; the last line of stdout is the Qt prefix
#   tools/build-qt-windows.sh --prefix  only print where that Qt is (or would be) kept
#
# Environment: VINDREL_CACHE (default /var/cache/vindrel), JOBS (default: the number of cores).
# Needs root (or sudo) for apt the first time. Takes about 40 minutes on two cores; the installed
# Qt is about 110 MB, the build tree (removed afterwards) about 2.7 GB.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${VINDREL_CACHE:-/var/cache/vindrel}
JOBS=${JOBS:-$(nproc)}
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
APT_GET="$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600"

log() { echo "build-qt-windows: $*" >&2; }

# What the build needs on the host: the cross compiler, Debian's own Qt for the host tools (moc,
# rcc, uic run on Linux), and dpkg-dev to unpack the source package.
NEEDED="g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake ninja-build perl xz-utils dpkg-dev
        qt6-base-dev qt6-base-dev-tools"
missing=
for p in $NEEDED; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
    log "installing$missing"
    $APT_GET update -qq >&2
    $APT_GET install -y -qq --no-install-recommends $missing >&2
fi

# Qt's source must be the version of the host tools.
QT_DEB_VERSION=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
QT_VERSION=${QT_DEB_VERSION%%+*}

# Everything that decides what gets built goes into the cache key: change an option, the toolchain
# or the compiler, and a fresh Qt is built beside the old one.
OPTIONS="
-DCMAKE_BUILD_TYPE=Release
-DBUILD_SHARED_LIBS=OFF
-DQT_BUILD_TESTS=OFF
-DQT_BUILD_EXAMPLES=OFF
-DQT_BUILD_BENCHMARKS=OFF
-DFEATURE_optimize_size=ON
-DFEATURE_pkg_config=OFF
-DINPUT_opengl=no
-DFEATURE_opengl=OFF
-DFEATURE_vulkan=OFF
-DFEATURE_direct2d=OFF
-DFEATURE_directwrite3=OFF
-DFEATURE_tabletevent=OFF
-DFEATURE_sql=OFF
-DFEATURE_network=OFF
-DFEATURE_testlib=OFF
-DFEATURE_printsupport=OFF
-DFEATURE_concurrent=OFF
-DFEATURE_xml=OFF
-DFEATURE_dbus=OFF
-DFEATURE_openssl=OFF
-DFEATURE_ssl=OFF
-DFEATURE_zstd=OFF
-DFEATURE_brotli=OFF
-DFEATURE_icu=OFF
-DFEATURE_glib=OFF
-DFEATURE_jpeg=OFF
-DFEATURE_textmarkdownreader=OFF
-DFEATURE_textmarkdownwriter=OFF
-DFEATURE_textodfwriter=OFF
-DFEATURE_pdf=OFF
-DFEATURE_movie=OFF
-DFEATURE_freetype=ON
-DFEATURE_tuiotouch=OFF
-DFEATURE_schannel=OFF
-DFEATURE_graphicsview=OFF
-DFEATURE_mdiarea=OFF
-DFEATURE_dockwidget=OFF
-DFEATURE_toolbox=OFF
-DFEATURE_calendarwidget=OFF
-DFEATURE_datetimeedit=OFF
-DFEATURE_dial=OFF
-DFEATURE_lcdnumber=OFF
-DFEATURE_splashscreen=OFF
-DFEATURE_wizard=OFF
-DFEATURE_colordialog=OFF
-DFEATURE_fontdialog=OFF
-DFEATURE_filedialog=OFF
-DFEATURE_errormessage=OFF
-DFEATURE_progressdialog=OFF
-DFEATURE_fscompleter=OFF
-DFEATURE_keysequenceedit=OFF
-DFEATURE_columnview=OFF
-DFEATURE_undoview=OFF
-DFEATURE_textbrowser=OFF
-DFEATURE_fontcombobox=OFF
-DFEATURE_system_zlib=OFF
-DFEATURE_system_pcre2=OFF
-DFEATURE_system_harfbuzz=OFF
-DFEATURE_system_freetype=OFF
-DFEATURE_system_png=OFF
-DFEATURE_system_doubleconversion=OFF
"
COMPILER=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
KEY=$(printf '%s\n' "$QT_DEB_VERSION" "$COMPILER" "$OPTIONS" | cat - "$ROOT/cmake/mingw-w64-x86_64.cmake" |
      sha256sum | cut -c1-12)
PREFIX=$CACHE/qt-$QT_VERSION-mingw64-$KEY
STAMP=$PREFIX/.vindrel-qt-stamp
if [ "${1:-}" = --prefix ]; then
    echo "$PREFIX"
    exit 0
fi

if [ -f "$STAMP" ]; then
    echo "$PREFIX"
    exit 0
fi

$SUDO mkdir -p "$CACHE"
[ -w "$CACHE" ] || $SUDO chown "$(id -u):$(id -g)" "$CACHE"
# One build at a time; a second caller waits for the first one and then uses its result.
exec 9>"$CACHE/.lock"
log "waiting for the cache lock" && flock 9
if [ -f "$STAMP" ]; then
    echo "$PREFIX"
    exit 0
fi

# The source package. apt needs a deb-src entry for the archive it already uses; a fresh Debian has
# none, so one is written that mirrors the Debian entries.
SRC_DIR=$CACHE/src-$QT_DEB_VERSION
if [ ! -f "$SRC_DIR/.unpacked" ]; then
    if [ -z "$(apt-cache showsrc qt6-base 2>/dev/null)" ]; then
        log "adding deb-src entries for the Debian archive"
        list=$(mktemp)
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] || continue
            # Copy each enabled Debian "deb" stanza with its type turned into deb-src.
            awk 'BEGIN { RS = ""; ORS = "\n\n" }
                 /(^|\n)Types:[^\n]*deb/ && /debian/ && !/(^|\n)Enabled: *no/ {
                     sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" >>"$list"
        done
        if [ ! -s "$list" ] && [ -f /etc/apt/sources.list ]; then
            sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list >"$list.one"
            [ -s "$list.one" ] && $SUDO cp "$list.one" /etc/apt/sources.list.d/vindrel-deb-src.list
            rm -f "$list.one"
        elif [ -s "$list" ]; then
            $SUDO cp "$list" /etc/apt/sources.list.d/vindrel-deb-src.sources
        fi
        rm -f "$list"
        $APT_GET update -qq >&2
    fi
    rm -rf "$SRC_DIR"
    mkdir -p "$SRC_DIR"
    log "fetching the source of qt6-base $QT_DEB_VERSION"
    (cd "$SRC_DIR" && apt-get source -qq "qt6-base=$QT_DEB_VERSION" >&2)
    touch "$SRC_DIR/.unpacked"
fi
SRC=$(find "$SRC_DIR" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
[ -n "$SRC" ] || { log "no source tree in $SRC_DIR"; exit 1; }

# The toolchain file goes with the installed Qt: its CMake files point at it.
BUILD_DIR=$CACHE/build-qt-$QT_VERSION-mingw64-$KEY
mkdir -p "$PREFIX" "$BUILD_DIR"
cp "$ROOT/cmake/mingw-w64-x86_64.cmake" "$PREFIX/mingw-w64-x86_64.cmake"

log "configuring Qt $QT_VERSION for Windows in $BUILD_DIR"
# shellcheck disable=SC2086 # OPTIONS is a word list
cmake -S "$SRC" -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PREFIX/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    $OPTIONS >&2

start=$(date +%s)
log "building with $JOBS jobs"
cmake --build "$BUILD_DIR" --parallel "$JOBS" >&2
cmake --install "$BUILD_DIR" >&2
log "built and installed in $(( ($(date +%s) - start) / 60 )) minutes"

printf '%s\n' "$QT_DEB_VERSION" "$COMPILER" "$OPTIONS" >"$STAMP"
rm -rf "$BUILD_DIR"
echo "$PREFIX"
