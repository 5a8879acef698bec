#!/usr/bin/env bash
# Tries the Windows download as a user would: makes the zip (scripts/package-windows.sh),
# unpacks it, and runs both programs from the unpacked folder under Wine, in a fresh Wine
# prefix whose COM1 is a native `tovra-rf simulate` (mapped through Wine's port registry
# key, as a USB adapter's port would be):
#   1. tovra-rf.exe read --port COM1 --json gives the module's settings;
#   2. the window, on an Xvfb display of its own, is driven with the pointer and keys:
#      Open (COM1 is the first port it lists), Read All, the net id edited, Write All, then
#      closed with its close button; a picture of the window is taken after Read All;
#   3. tovra-rf.exe reads back what the window wrote: the frequency the window read and
#      the net id typed into it;
#   4. the window in German (--lang de), from the translations in the folder: its --help,
#      and the window itself, found by its German title; a picture of it is taken.
# Ends with the summary line "N passed, N failed"; exits non-zero on any failure.
#
#   bash scripts/test-package-windows.sh [--screenshot PNG]
#
# The pictures go to <build>/window-wine.png and <build>/window-wine-de.png, the first also
# to PNG when given. Installs nothing:
# when a tool is missing it prints the apt-get line and stops.
# Environment: TOVRA_WIN_BUILD (default build-win), TOVRA_NATIVE_TOOL (a native tovra-rf;
# default build/cli/tovra-rf, else the one scripts/test-windows.sh built), TOVRA_QT_MINGW.
set -euo pipefail
TOVRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$TOVRA_ROOT"

screenshot=""
while [ $# -gt 0 ]; do
    case $1 in
    --screenshot) screenshot=$(realpath -m "$2"); shift 2 ;;
    *) echo "usage: $0 [--screenshot PNG]" >&2; exit 2 ;;
    esac
done

BUILD=${TOVRA_WIN_BUILD:-$TOVRA_ROOT/build-win}
unset WINEPREFIX  # a fresh one below; never the caller's
export WINEARCH=win64
export WINEDEBUG=-all
# Without these, prefix creation waits many minutes for Mono and Gecko.
export WINEDLLOVERRIDES="mscoree,mshtml="
# The window's client area and where its controls sit in it (pixels, as laid out).
WINDOW_TITLE="TOVRA RF TOOL---LORA Modem"
WINDOW_TITLE_DE="TOVRA RF TOOL---LORA-Modem"
OPEN_BUTTON="28 46"
READ_ALL_BUTTON="320 275"
WRITE_ALL_BUTTON="192 276"
NET_ID_EDIT="293 189"
CLOSE_BUTTON="376 12"
# The module's settings before the window writes, and the net id typed into the window.
MODULE_SETTINGS=(--frequency 868.00 --spreading-factor 1024 --bandwidth 250K --power 5
    --node-id 513 --net-id 12)
TYPED_NET_ID=77

section() { echo; echo "=== $* ($(date +%T))"; }

# --- tools -------------------------------------------------------------------------
missing=()
need() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
need wine wine
need wineboot wine
need wineserver wine
need Xvfb xvfb
need xdotool xdotool
need import imagemagick
need unzip unzip
need x86_64-w64-mingw32-strip binutils-mingw-w64-x86-64
if [ ${#missing[@]} -gt 0 ]; then
    # shellcheck disable=SC2207
    unique=($(printf '%s\n' "${missing[@]}" | sort -u))
    echo "Missing tools for the Windows package test. Install them with:" >&2
    echo "  sudo apt-get install -y ${unique[*]}" >&2
    exit 1
fi

NATIVE_TOOL=${TOVRA_NATIVE_TOOL:-}
if [ -z "$NATIVE_TOOL" ]; then
    for candidate in build/cli/tovra-rf build-win-native/tool/cli/tovra-rf; do
        [ -x "$candidate" ] && NATIVE_TOOL=$candidate && break
    done
fi
if [ -z "$NATIVE_TOOL" ] || [ ! -x "$NATIVE_TOOL" ]; then
    echo "No native tovra-rf for the simulated module: build one (./test.sh) or set" \
        "TOVRA_NATIVE_TOOL." >&2
    exit 1
fi
NATIVE_TOOL=$(realpath "$NATIVE_TOOL")

WORK=$(mktemp -d)
module_pid=""
window_pid=""
xvfb_pid=""
cleanup() {
    for pid in "$window_pid" "$module_pid"; do
        if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
    done
    # Ends the prefix's server and whatever Wine processes are left, before Xvfb goes.
    if [ -d "${WINEPREFIX:-/nonexistent}" ]; then wineserver -k 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- the zip -----------------------------------------------------------------------
section "package"
zip=$(bash scripts/package-windows.sh "$WORK/dist" | tee "$WORK/package.log" | tail -n 1)
sed '$d' "$WORK/package.log"

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...: one counted case
    if "${@:2}"; then
        echo "ok: $1"
        passed=$((passed + 1))
    else
        echo "FAILED: $1"
        failed=$((failed + 1))
    fi
}

unzip -q "$zip" -d "$WORK/unpacked"
folder=$WORK/unpacked/$(basename "$zip" .zip)
contents=$(cd "$WORK/unpacked" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
files=(LICENSE.txt LICENSE-yaml-cpp.txt tovra-rf-tool.exe tovra-rf.exe user-guide.md window.png window-200.png)
# The window's translations and Qt's, for each language ui/CMakeLists.txt lists.
for language in $(sed -n 's/^set(TOVRA_WINDOW_LANGUAGES \([A-Za-z_ ]*\))$/\1/p' ui/CMakeLists.txt); do
    files+=("translations/qtbase_$language.qm" "translations/tovra_$language.qm")
done
expected=$(printf "$(basename "$zip" .zip)/%s\n" "${files[@]}" | sort | tr '\n' ' ')
same_contents() { [ "$contents" = "$expected" ]; }
check "the zip holds one folder with both programs, their translations, the guide and the licence" \
    same_contents
[ "$contents" = "$expected" ] || echo "  holds: $contents"
asks_for_administrator() { grep -qa 'level="requireAdministrator"' "$folder/tovra-rf-tool.exe"; }
check "the window's manifest asks for administrator rights" asks_for_administrator

# --- a display, and a fresh Wine prefix with the module as COM1 ----------------------
section "fresh Wine prefix, simulated module as COM1"
# A display of our own for Wine and the window, local connections only.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$WORK/display" </dev/null \
    >"$WORK/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
done
[ -s "$WORK/display" ] || { cat "$WORK/xvfb.log" >&2; echo "Xvfb did not start." >&2; exit 1; }
DISPLAY=":$(cat "$WORK/display")"
export DISPLAY

export WINEPREFIX=$WORK/prefix
module_link=$WORK/module
if ! timeout -k 10 300 wineboot -i </dev/null >"$WORK/wineboot.log" 2>&1; then
    tail -n 20 "$WORK/wineboot.log" >&2
    echo "Creating the Wine prefix failed." >&2
    exit 1
fi
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$module_link" /f \
    </dev/null >/dev/null 2>&1
# The port mapping is read when Wine's device manager starts.
wineserver -k 2>/dev/null || true
timeout -k 5 60 wineserver -w || true

"$NATIVE_TOOL" simulate --link "$module_link" "${MODULE_SETTINGS[@]}" </dev/null \
    >"$WORK/module.log" 2>&1 &
module_pid=$!
for _ in $(seq 100); do
    [ -L "$module_link" ] && break
    sleep 0.1
done
[ -L "$module_link" ] || { cat "$WORK/module.log" >&2; echo "The simulated module did not start." >&2; exit 1; }

# Reads the module with the unpacked tovra-rf.exe; prints its JSON.
read_module() {
    (cd "$folder" && timeout -k 10 60 wine tovra-rf.exe read --port COM1 --json </dev/null 2>&1) |
        tr -d '\r'
}
json_has() {  # json_has JSON KEY VALUE
    grep -q "\"$2\": $3[,}]\?$" <<<"$1"
}

section "tovra-rf.exe read from the unpacked folder"
before=$(read_module || true)
echo "$before"
check "tovra-rf.exe reads the module on COM1" json_has "$before" net_id 12

# --- the window --------------------------------------------------------------------
section "tovra-rf-tool.exe from the unpacked folder, on Xvfb"
(cd "$folder" && exec wine tovra-rf-tool.exe </dev/null >"$WORK/window.log" 2>&1) &
window_pid=$!
started=$(date +%s)
window=$(timeout 120 xdotool search --sync --onlyvisible --name "$WINDOW_TITLE" | head -n 1 || true)
if [ -z "$window" ]; then
    cat "$WORK/window.log" >&2
    echo "The window did not appear within 120 s." >&2
    exit 1
fi
echo "The window appeared after $(($(date +%s) - started)) s."
sleep 1  # the port list is filled when the window is first shown

click() {  # click X Y: a left click at a point of the window's client area
    # shellcheck disable=SC2086
    xdotool mousemove --window "$window" $1 click 1
    sleep 0.3
}

click "$OPEN_BUTTON"
click "$READ_ALL_BUTTON"
sleep 2  # the reply takes milliseconds; the status bar shows "Successful"
picture=$BUILD/window-wine.png
mkdir -p "$BUILD"
import -window "$window" "$picture"
echo "Picture of the window after Open and Read All: $picture"
[ -n "$screenshot" ] && cp "$picture" "$screenshot" && echo "Copied to $screenshot"

# The net id as a user types it: clear the edit, then the digits.
click "$NET_ID_EDIT"
xdotool key End BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 100 "$TYPED_NET_ID"
click "$WRITE_ALL_BUTTON"
sleep 2
click "$CLOSE_BUTTON"
closed() {
    for _ in $(seq 150); do
        kill -0 "$window_pid" 2>/dev/null || return 0
        sleep 0.1
    done
    return 1
}
check "the window closes with its close button" closed
if kill -0 "$window_pid" 2>/dev/null; then
    kill "$window_pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
fi
window_pid=""

section "tovra-rf.exe reads what the window wrote"
after=$(read_module || true)
echo "$after"
check "the window opened COM1 and Read All loaded the module's frequency" \
    json_has "$after" frequency_mhz 868.0
check "the window's Write All sent the net id typed into it" \
    json_has "$after" net_id "$TYPED_NET_ID"

# --- the window in German ----------------------------------------------------------
section "tovra-rf-tool.exe --lang de from the unpacked folder"
help_de=$( (cd "$folder" && timeout -k 10 60 wine tovra-rf-tool.exe --lang de --help </dev/null 2>&1) |
    tr -d '\r' || true)
echo "$help_de" | head -n 3
german_help() { [[ $help_de == "Aufruf: tovra-rf-tool"* ]]; }
check "the window's --help in German, from translations/tovra_de.qm" german_help

(cd "$folder" && exec wine tovra-rf-tool.exe --lang de </dev/null >"$WORK/window-de.log" 2>&1) &
window_pid=$!
window=$(timeout 120 xdotool search --sync --onlyvisible --name "$WINDOW_TITLE_DE" | head -n 1 || true)
german_window() { [ -n "$window" ]; }
check "the window shows its German title" german_window
if [ -n "$window" ]; then
    sleep 1
    picture_de=$BUILD/window-wine-de.png
    import -window "$window" "$picture_de"
    echo "Picture of the window in German: $picture_de"
    no_translation_missing() { ! grep -q "No translation" "$WORK/window-de.log"; }
    check "the window found its own and Qt's German translations" no_translation_missing
    click "$CLOSE_BUTTON"
    check "the German window closes with its close button" closed
else
    cat "$WORK/window-de.log" >&2
fi
if kill -0 "$window_pid" 2>/dev/null; then
    kill "$window_pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
fi
window_pid=""

echo
echo "Windows package test under Wine ($(wine --version 2>/dev/null)): $(basename "$zip")"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
