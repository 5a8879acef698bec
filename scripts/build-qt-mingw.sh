#!/usr/bin/env bash
# Builds a static Qt for 64-bit Windows (mingw-w64) from Debian's own qt6-base source, at
# the same version as the host's Qt tools, which the cross-build uses (moc, rcc, uic).
# Debian ships no Qt for mingw-w64; this one is enough for the window and its tests:
# Core, Gui, Widgets, Test, the windows/offscreen/minimal platform plugins, the jpeg image
# plugin and the Vista style.
#
#   bash scripts/build-qt-mingw.sh          # prints the prefix on its last line
#   bash scripts/build-qt-mingw.sh --fetch  # only installs its packages and fetches the source
#
# --fetch does every step that asks apt, so that the build itself can then run beside other
# work that installs packages (the CI starts it in the background) without taking apt's lock.
#
# The prefix is ~/.cache/tovra-rf/qt-mingw-<version>-<recipe hash>/ (XDG_CACHE_HOME is
# honoured) and is reused when a finished build is there: the hash covers everything that
# shapes the result (version, configure options, compiler), so changing any of them builds
# afresh beside the old one. About 20 minutes on 2 cores, about 110 MB installed.
# Installs its missing Debian packages when run as root, like the other scripts.
# Environment: TOVRA_QT_MINGW_JOBS (default: the number of cores, at most 2).
set -euo pipefail
TOVRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$TOVRA_ROOT/scripts/deps.sh"

TRIPLE=x86_64-w64-mingw32
# Host Qt tools and CMake packages, the mingw compilers, and what unpacks the source.
tovra_ensure_packages cmake ninja-build qt6-base-dev qt6-base-dev-tools g++-mingw-w64-x86-64 \
    binutils-mingw-w64-x86-64 xz-utils dpkg-dev

# The host Qt's version is the one to build: the cross-build runs the host's tools.
QT_VERSION=$(dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/^[0-9]*://; s/[+~-].*//')

# Modules and features the window does not use are left out; the Debian tarball has no
# tablet library, hence tabletevent off. FEATURE_opengl alone leaves dynamic OpenGL on,
# which the windows platform plugin then fails to compile against: INPUT_opengl=no turns
# all of OpenGL off, as configure's -no-opengl does.
QT_OPTIONS=(
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_BUILD_TYPE=Release
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DFEATURE_sql=OFF
    -DFEATURE_network=OFF
    -DFEATURE_opengl=OFF
    -DINPUT_opengl=no
    -DFEATURE_dbus=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF
    -DFEATURE_vulkan=OFF
    -DFEATURE_tabletevent=OFF
)
TOOLCHAIN='set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
'
compiler=$("$TRIPLE-g++-posix" -dumpfullversion)
recipe_hash=$(printf '%s\n' "$QT_VERSION" "${QT_OPTIONS[@]}" "$TOOLCHAIN" "$compiler" |
    sha256sum | cut -c1-12)

CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/tovra-rf
PREFIX=$CACHE/qt-mingw-$QT_VERSION-$recipe_hash
STAMP=$PREFIX/.tovra-complete

fetch_only=false
[ "${1:-}" = --fetch ] && fetch_only=true

if [ -f "$STAMP" ]; then
    $fetch_only && exit 0
    echo "Qt $QT_VERSION for mingw-w64 already built in $PREFIX"
    echo "$PREFIX"
    exit 0
fi

jobs=${TOVRA_QT_MINGW_JOBS:-$(nproc)}
[ "$jobs" -gt 2 ] && jobs=2

# --- source ------------------------------------------------------------------------
# Debian's source package, from the same suites the machine installs from.
tarball=$(tovra_debian_source qt6-base qt6-base-dev)
$fetch_only && exit 0

# --- build -------------------------------------------------------------------------
WORK=$CACHE/qt-mingw-build-$recipe_hash
rm -rf "$WORK" "$PREFIX"
mkdir -p "$WORK"
echo "Unpacking $(basename "$tarball")"
tar -xf "$tarball" -C "$WORK"
source_dir=$(find "$WORK" -mindepth 1 -maxdepth 1 -type d -name 'qtbase-*' | head -n 1)
printf '%s' "$TOOLCHAIN" >"$WORK/toolchain.cmake"

echo "Configuring Qt $QT_VERSION for mingw-w64 into $PREFIX"
start=$(date +%s)
cmake -S "$source_dir" -B "$WORK/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    "${QT_OPTIONS[@]}" >"$WORK/configure.log" 2>&1 || {
    tail -n 40 "$WORK/configure.log" >&2
    echo "Configuring Qt failed; log in $WORK/configure.log" >&2
    exit 1
}
echo "Building Qt with $jobs jobs (about 20 minutes on 2 cores)"
nice -n 10 cmake --build "$WORK/build" -j"$jobs" >"$WORK/build.log" 2>&1 || {
    tail -n 40 "$WORK/build.log" >&2
    echo "Building Qt failed; log in $WORK/build.log" >&2
    exit 1
}
cmake --install "$WORK/build" >"$WORK/install.log" 2>&1
printf 'Qt %s, recipe %s, built in %s s\n' "$QT_VERSION" "$recipe_hash" \
    "$(($(date +%s) - start))" >"$STAMP"
rm -rf "$WORK"
echo "Qt $QT_VERSION for mingw-w64 built in $(($(date +%s) - start)) s," \
    "$(du -sh "$PREFIX" | cut -f1) in $PREFIX"
echo "$PREFIX"
