#!/usr/bin/env bash
# Makes the Windows download, tovra-rf-<version>-windows-x64.zip: one folder with the window
# (tovra-rf-tool.exe), the command-line tool (tovra-rf.exe), the window's translations with
# Qt's own for its languages (translations/*.qm), the user guide with its picture, and the
# licences (ours and yaml-cpp's). Both programs carry Qt and the C++ runtime inside them, so
# the folder runs where it is unpacked, with no installer and no DLLs beside them.
#
#   bash scripts/package-windows.sh [OUT_DIR]    # default dist; prints the zip's path last
#
# Takes the programs from the cross-build tree TOVRA_WIN_BUILD (default build-win, the one
# scripts/test-windows.sh builds) and builds them there when needed, with the Qt for
# mingw-w64 in TOVRA_QT_MINGW or, when that is unset, the one scripts/build-qt-mingw.sh
# builds or finds in its cache. The programs in the zip are stripped of their symbols.
# The .qm files are the same on every system: the build makes the window's with this
# machine's lrelease, and Qt's come from Debian's qt6-translations-l10n, of the same Qt
# version as the one built for mingw-w64.
set -euo pipefail
TOVRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$TOVRA_ROOT"
. scripts/deps.sh

OUT=${1:-dist}
BUILD=${TOVRA_WIN_BUILD:-$TOVRA_ROOT/build-win}
STRIP=x86_64-w64-mingw32-strip
PROGRAMS=(app/tovra-rf-tool.exe cli/tovra-rf.exe)

fail() { echo "package-windows: $*" >&2; exit 1; }

command -v "$STRIP" >/dev/null || fail "$STRIP not found (apt-get install binutils-mingw-w64-x86-64)"
QT_TRANSLATIONS=/usr/share/qt6/translations
[ -d "$QT_TRANSLATIONS" ] || fail "no Qt translations in $QT_TRANSLATIONS (apt-get install qt6-translations-l10n)"
version=$(sed -n 's/^project(tovra_rf_tool VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project(tovra_rf_tool VERSION x.y.z) in CMakeLists.txt"
name=tovra-rf-$version-windows-x64

# --- the two programs ----------------------------------------------------------------
QT_MINGW=${TOVRA_QT_MINGW:-}
if [ -z "$QT_MINGW" ]; then
    QT_MINGW=$(bash scripts/build-qt-mingw.sh | tail -n 1)
fi
toolchain_file=$QT_MINGW/lib/cmake/Qt6/qt.toolchain.cmake
[ -f "$toolchain_file" ] || fail "no Qt for mingw-w64 in $QT_MINGW"
# The same configuration as scripts/test-windows.sh, so that both share one tree.
if [ -f "$BUILD/CMakeCache.txt" ] &&
    ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$toolchain_file" "$BUILD/CMakeCache.txt"; then
    rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
fi
cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$TOVRA_ROOT/cmake/mingw-w64.cmake" -DTOVRA_BUILD_GUI=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRA_BUILD_CLI=ON -DTOVRA_WERROR=ON \
    -DTOVRA_YAML_CPP_SOURCE="$(tovra_debian_source_tree yaml-cpp libyaml-cpp-dev)" >/dev/null
jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2
nice -n 10 cmake --build "$BUILD" -j"$jobs" --target tovra-rf-tool tovra-rf >&2

# --- the folder and the zip ----------------------------------------------------------
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
for exe in "${PROGRAMS[@]}"; do
    "$STRIP" --strip-all -o "$stage/$name/$(basename "$exe")" "$BUILD/$exe"
done
mkdir "$stage/$name/translations"
languages=()
for qm in "$BUILD"/translations/tovra_*.qm; do
    [ -f "$qm" ] || fail "the build made no translations in $BUILD/translations"
    language=$(basename "$qm" .qm)
    language=${language#tovra_}
    qt_qm=$QT_TRANSLATIONS/qtbase_$language.qm
    [ -f "$qt_qm" ] || fail "no $qt_qm (apt-get install qt6-translations-l10n)"
    cp "$qm" "$qt_qm" "$stage/$name/translations/"
    languages+=("$language")
done
echo "package-windows: the window's languages besides English: ${languages[*]}" >&2
cp docs/user-guide.md docs/window.png docs/window-200.png "$stage/$name/"
cp LICENSE "$stage/$name/LICENSE.txt"
# yaml-cpp is compiled into tovra-rf.exe: its MIT licence asks for its notice beside it.
cp "$(tovra_debian_source_tree yaml-cpp libyaml-cpp-dev)/LICENSE" "$stage/$name/LICENSE-yaml-cpp.txt"

mkdir -p "$OUT"
zip=$(cd "$OUT" && pwd)/$name.zip
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip "$name")
echo "package-windows: $(basename "$zip") ($(du -k "$zip" | cut -f1) KiB):"
(cd "$stage" && find "$name" -type f -printf '  %p  %s bytes\n' | sort)
echo "$zip"
