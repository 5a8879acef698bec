#!/usr/bin/env bash
# Cross-builds the Windows build (tool and tests) with mingw-w64, warnings as errors, and
# runs the tests under Wine. The serial line tests talk to a native pty peer through COM
# ports that are links in the Wine prefix ($WINEPREFIX/dosdevices/com20 -> /dev/pts/N);
# the link and CLI tests talk to a native `tovra-rf simulate` linked as COM22, started
# afresh for every test program so that none sees settings another one wrote. Ends with
# the summary line "N passed, N failed"; exits non-zero on any failure.
#
# With a Qt for mingw-w64 (TOVRA_QT_MINGW, the prefix scripts/build-qt-mingw.sh prints) the
# window is built too, and its Qt tests run as a Windows program on the windows platform
# plugin under Wine, on an Xvfb display of their own.
#
#   bash scripts/test-windows.sh
#   TOVRA_QT_MINGW=$(bash scripts/build-qt-mingw.sh | tail -n 1) bash scripts/test-windows.sh
#
# Installs nothing: when a tool is missing it prints the apt-get line and stops.
# Environment: TOVRA_WIN_BUILD (default build-win), TOVRA_WIN_NATIVE_BUILD (default
# build-win-native), TOVRA_NATIVE_TOOL (a native tovra-rf to use instead of building
# one), TOVRA_WINEPREFIX (default <build>/wineprefix, made on first use), TOVRA_QT_MINGW,
# TOVRA_WIN_BUILD_ONLY=1 (the cross-build alone, no tests: CI builds it beside other steps).
set -euo pipefail
TOVRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$TOVRA_ROOT"

# Windows test executables, by path in the build tree; each is a CMake target of the
# same name. Add more here.
TOVRA_WINDOWS_TESTS=(
    tests/protocol/protocol_tests.exe
    tests/radio/radio_tests.exe
    tests/serial/serial_tests.exe
    tests/serial/serial_logic_tests.exe
    tests/serial/win32/serial_win32_tests.exe
    tests/link/link_tests.exe
    tests/cli/cli_tests.exe
)
# COM ports linked to the peer: one above 9 (device-namespace name), one at most 9.
COM_LONG=20
COM_SHORT=5
COM_DANGLING=21  # a link to nothing: present in the prefix, yet no port
COM_MODULE=22    # the native simulated module
TEST_TIMEOUT_S=300
# Programs that print figures rather than test; TOVRA_WIN_MEASURE=0 leaves them out.
TOVRA_WINDOWS_MEASURES=(
    tests/serial/win32/serial_measure_win32.exe
)
[ "${TOVRA_WIN_MEASURE:-1}" = 0 ] && TOVRA_WINDOWS_MEASURES=()
# Programs the cross-build must make besides the tests.
TOVRA_WINDOWS_PROGRAMS=(cli/tovra-rf.exe)

QT_MINGW=${TOVRA_QT_MINGW:-}
if [ -n "$QT_MINGW" ]; then
    QT_TOOLCHAIN=$QT_MINGW/lib/cmake/Qt6/qt.toolchain.cmake
    if [ ! -f "$QT_TOOLCHAIN" ]; then
        echo "TOVRA_QT_MINGW=$QT_MINGW holds no Qt for mingw-w64 (no $QT_TOOLCHAIN)." >&2
        echo "Build one with: bash scripts/build-qt-mingw.sh" >&2
        exit 1
    fi
    TOVRA_WINDOWS_TESTS+=(tests/ui/ui_tests.exe)
    TOVRA_WINDOWS_PROGRAMS+=(app/tovra-rf-tool.exe)
fi

BUILD=${TOVRA_WIN_BUILD:-$TOVRA_ROOT/build-win}
NATIVE=${TOVRA_WIN_NATIVE_BUILD:-$TOVRA_ROOT/build-win-native}
export WINEPREFIX=${TOVRA_WINEPREFIX:-$BUILD/wineprefix}
export WINEARCH=win64
export WINEDEBUG=-all

section() { echo; echo "=== $* ($(date +%T))"; }

# --- tools -------------------------------------------------------------------------
missing=()
need() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
need cmake cmake
need c++ g++
need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64
need wine wine
need wineboot wine
need wineserver wine
need xvfb-run xvfb
need xauth xauth
[ -n "$QT_MINGW" ] && need Xvfb xvfb
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
if [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1; then :; else
    missing+=(wine64)
fi
if [ ${#missing[@]} -gt 0 ]; then
    # shellcheck disable=SC2207
    unique=($(printf '%s\n' "${missing[@]}" | sort -u))
    echo "Missing tools for the Windows tests. Install them with:" >&2
    echo "  sudo apt-get install -y ${unique[*]}" >&2
    exit 1
fi

jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2

# --- third-party sources -----------------------------------------------------------
# yaml-cpp, which Debian ships for Linux only, is compiled into the cross-build from the
# upstream source of Debian's package, unpacked once into the cache.
. "$TOVRA_ROOT/scripts/deps.sh"
YAML_CPP_SOURCE=$(tovra_debian_source_tree yaml-cpp libyaml-cpp-dev)

# --- builds ------------------------------------------------------------------------
# The whole Windows build, so that all of it stays free of warnings, not just the parts
# tested here; the window only with a Qt for mingw-w64, whose toolchain file loads ours.
if [ -n "$QT_MINGW" ]; then
    toolchain_file=$QT_TOOLCHAIN
    options=(-DQT_CHAINLOAD_TOOLCHAIN_FILE="$TOVRA_ROOT/cmake/mingw-w64.cmake"
        -DTOVRA_BUILD_GUI=ON)
    section "cross-build (mingw-w64, Qt from $QT_MINGW) in $BUILD"
else
    toolchain_file=$TOVRA_ROOT/cmake/mingw-w64.cmake
    options=(-DTOVRA_BUILD_GUI=OFF)
    section "cross-build (mingw-w64, without the window) in $BUILD"
fi
# A tree configured with the other toolchain file cannot switch: configure it afresh.
if [ -f "$BUILD/CMakeCache.txt" ] &&
    ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$toolchain_file" "$BUILD/CMakeCache.txt"; then
    rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
fi
cmake -S "$TOVRA_ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" "${options[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRA_BUILD_CLI=ON -DTOVRA_WERROR=ON \
    -DTOVRA_YAML_CPP_SOURCE="$YAML_CPP_SOURCE" >/dev/null
nice -n 10 cmake --build "$BUILD" -j"$jobs"
for exe in "${TOVRA_WINDOWS_TESTS[@]}" "${TOVRA_WINDOWS_MEASURES[@]}" \
    "${TOVRA_WINDOWS_PROGRAMS[@]}"; do
    if [ ! -f "$BUILD/$exe" ]; then
        echo "The cross-build made no $exe." >&2
        exit 1
    fi
done
[ "${TOVRA_WIN_BUILD_ONLY:-0}" = 1 ] && exit 0

section "native pty peer and simulated module in $NATIVE"
cmake -S "$TOVRA_ROOT/tests/wine/peer" -B "$NATIVE" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOVRA_WERROR=ON >/dev/null
# TOVRA_NATIVE_TOOL names a tovra-rf already built natively (CI has one), saving a build.
if [ -n "${TOVRA_NATIVE_TOOL:-}" ] && [ -x "$TOVRA_NATIVE_TOOL" ]; then
    cmake --build "$NATIVE" -j"$jobs" --target pty_peer
    NATIVE_TOOL=$(cd "$(dirname "$TOVRA_NATIVE_TOOL")" && pwd)/$(basename "$TOVRA_NATIVE_TOOL")
else
    cmake --build "$NATIVE" -j"$jobs" --target pty_peer tovra-rf
    NATIVE_TOOL="$NATIVE/tool/cli/tovra-rf"
fi

# --- Wine prefix -------------------------------------------------------------------
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    section "creating the Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Without the overrides, prefix creation waits many minutes for Mono and Gecko.
    if ! WINEDLLOVERRIDES="mscoree,mshtml=" timeout -k 10 300 xvfb-run -a wineboot -i \
        </dev/null >"$BUILD/wineboot.log" 2>&1; then
        tail -n 20 "$BUILD/wineboot.log" >&2
        echo "Creating the Wine prefix failed; log in $BUILD/wineboot.log" >&2
        exit 1
    fi
    timeout -k 5 60 wineserver -w || true
fi

# --- peer and Wine server ----------------------------------------------------------
peer_pid=""
module_pid=""
xvfb_pid=""
module_link="$WINEPREFIX/dosdevices/com$COM_MODULE"

# Ends the simulated module, if one runs; it removes its link on the way out. One that
# does not stop within 5 s is killed, so the run never waits on it.
stop_module() {
    if [ -n "$module_pid" ]; then
        kill "$module_pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$module_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$module_pid" 2>/dev/null || true
        wait "$module_pid" 2>/dev/null || true
        module_pid=""
    fi
    rm -f "$module_link"
}

# A fresh simulated module at the window's initial settings, behind COM$COM_MODULE.
start_module() {
    local log=$1
    stop_module
    "$NATIVE_TOOL" simulate --link "$module_link" </dev/null >"$log" 2>&1 &
    module_pid=$!
    for _ in $(seq 100); do
        [ -L "$module_link" ] && return 0
        kill -0 "$module_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$log" >&2
    echo "The simulated module did not start." >&2
    return 1
}

ser2net_pid=""
# Ends the RFC 2217 server, if one runs.
stop_ser2net() {
    if [ -n "$ser2net_pid" ]; then
        kill -KILL "$ser2net_pid" 2>/dev/null || true
        wait "$ser2net_pid" 2>/dev/null || true
        ser2net_pid=""
    fi
}

cleanup() {
    stop_ser2net
    stop_module
    if [ -n "$peer_pid" ]; then
        kill "$peer_pid" 2>/dev/null || true
        wait "$peer_pid" 2>/dev/null || true
    fi
    # Ends this prefix's server and whatever Wine processes this run left behind.
    wineserver -k 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -f "$WINEPREFIX/dosdevices/com$COM_LONG" "$WINEPREFIX/dosdevices/com$COM_SHORT" \
        "$WINEPREFIX/dosdevices/com$COM_DANGLING"
}
trap cleanup EXIT
# Interrupted or told to stop: still end the peer, the module and the Wine server.
trap 'exit 130' INT
trap 'exit 143' TERM

# A server of our own, so that its messages (it prints its object table when the line
# hangs up) go to a log, not into the test output.
wineserver -k 2>/dev/null || true
wineserver -p </dev/null >"$BUILD/wineserver.log" 2>&1

port_file="$BUILD/pty_peer.port"
rm -f "$port_file"
"$NATIVE/pty_peer" --dosdevices "$WINEPREFIX/dosdevices" --link "com$COM_LONG" \
    --link "com$COM_SHORT" --port-file "$port_file" </dev/null >"$BUILD/pty_peer.log" 2>&1 &
peer_pid=$!
for _ in $(seq 100); do
    [ -s "$port_file" ] && break
    kill -0 "$peer_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$port_file" ]; then
    cat "$BUILD/pty_peer.log" >&2
    echo "The pty peer did not start." >&2
    exit 1
fi
export TOVRA_PEER_PORT
TOVRA_PEER_PORT=$(cat "$port_file")
ln -sfn /nonexistent/tovra-no-device "$WINEPREFIX/dosdevices/com$COM_DANGLING"
export TOVRA_TEST_COM_LONG=$COM_LONG TOVRA_TEST_COM_SHORT=$COM_SHORT
export TOVRA_TEST_COM_DANGLING=$COM_DANGLING
export TOVRA_TEST_MODULE_PORT=COM$COM_MODULE
# Wine hands the Unix environment to Windows programs; these reach the tests as they are.
export WINEDLLOVERRIDES="mscoree,mshtml="

# The window's tests show real windows: a display of their own, local connections only.
if [ -n "$QT_MINGW" ]; then
    display_file="$BUILD/xvfb.display"
    rm -f "$display_file"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$display_file" \
        </dev/null >"$BUILD/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$display_file" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$display_file" ]; then
        cat "$BUILD/xvfb.log" >&2
        echo "Xvfb did not start." >&2
        exit 1
    fi
    DISPLAY=":$(cat "$display_file")"
    export DISPLAY
fi

# --- tests -------------------------------------------------------------------------
passed=0
failed=0
skipped=0
broken=()
for exe in "${TOVRA_WINDOWS_TESTS[@]}"; do
    name=$(basename "$exe" .exe)
    log="$BUILD/$name.wine.log"
    section "$name under Wine"
    if ! start_module "$BUILD/$name.module.log"; then
        failed=$((failed + 1))
        broken+=("$name")
        continue
    fi
    rc=0
    if [ "$name" = ui_tests ]; then
        # Qt Test: one "Totals:" line per suite, failures in between. On Windows it writes
        # to the debugger rather than to a redirected stdout unless QT_FORCE_STDERR_LOGGING
        # is set, and Wine hands QT_* variables to Windows programs only as WINEQT_*.
        WINEQT_QPA_PLATFORM=windows WINEQT_FORCE_STDERR_LOGGING=1 \
            timeout -k 10 "$TEST_TIMEOUT_S" wine "$BUILD/$exe" -silent \
            </dev/null >"$log" 2>&1 || rc=$?
        grep -e '^Testing' -e '^FAIL' -e '^SKIP' -e '^   Loc:' -e '^   Actual' -e '^   Expected' \
            -e '^QFATAL' -e '^Totals:' "$log" || true
        totals=$(sed -n 's/^Totals: \([0-9]*\) passed, \([0-9]*\) failed, \([0-9]*\) skipped.*/\1 \2 \3/p' \
            "$log" | awk '{p += $1; f += $2; s += $3} END {if (NR) print p, f, s}')
        read -r p f s <<<"${totals:-}"
    else
        timeout -k 10 "$TEST_TIMEOUT_S" wine "$BUILD/$exe" --gtest_brief=1 --gtest_color=no \
            </dev/null >"$log" 2>&1 || rc=$?
        # Failures and the figures the tests print; the full output stays in the log.
        grep -v -e '^Running main()' -e '^\[==========\]' -e '^\[----------\]' "$log" || true
        # Brief output has no failure count: it is what ran less what passed or was skipped.
        ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$log" | tail -n 1)
        p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -n 1)
        s=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -n 1)
        f=""
        [ -n "$ran" ] && f=$((ran - ${p:-0} - ${s:-0}))
    fi
    passed=$((passed + ${p:-0}))
    failed=$((failed + ${f:-0}))
    skipped=$((skipped + ${s:-0}))
    if [ -z "$f" ]; then
        # Crashed, hung or never reached its summary: count the program as one failure.
        echo "$name ended with status $rc without a test summary; log in $log"
        failed=$((failed + 1))
        broken+=("$name")
    elif [ "$rc" -ne 0 ] || [ "$f" -gt 0 ]; then
        broken+=("$name")
    fi
done

# The Windows tool itself, once, against a fresh module: a read that must decode.
section "tovra-rf.exe read under Wine"
if start_module "$BUILD/tovra-rf.module.log" &&
    timeout -k 10 60 wine "$BUILD/cli/tovra-rf.exe" read --port "COM$COM_MODULE" --json \
        </dev/null >"$BUILD/tovra-rf.wine.log" 2>&1 &&
    grep -q '"net_id"' "$BUILD/tovra-rf.wine.log"; then
    cat "$BUILD/tovra-rf.wine.log"
    passed=$((passed + 1))
else
    cat "$BUILD/tovra-rf.wine.log" 2>/dev/null || true
    echo "tovra-rf.exe read --port COM$COM_MODULE failed; log in $BUILD/tovra-rf.wine.log"
    failed=$((failed + 1))
    broken+=(tovra-rf.exe)
fi
stop_module

# The window's --version and --help print and exit 0 without a display.
if [ -n "$QT_MINGW" ]; then
    for option_and_start in "--version:tovra-rf-tool " "--help:Usage: tovra-rf-tool"; do
        option=${option_and_start%%:*}
        start=${option_and_start#*:}
        section "tovra-rf-tool.exe $option under Wine, without a display"
        log="$BUILD/tovra-rf-tool$option.wine.log"
        rc=0
        env -u DISPLAY timeout -k 10 60 wine "$BUILD/app/tovra-rf-tool.exe" "$option" \
            </dev/null 2>"$log.err" | tr -d '\r' >"$log" || rc=$?
        head -n 3 "$log"
        if [ "$rc" -eq 0 ] && [ "$(head -c ${#start} "$log")" = "$start" ]; then
            passed=$((passed + 1))
        else
            cat "$log.err" >&2
            echo "tovra-rf-tool.exe $option failed (status $rc); log in $log"
            failed=$((failed + 1))
            broken+=("tovra-rf-tool.exe $option")
        fi
    done
fi

# The same link and command-line tests against a module on "another host": a native
# ser2net on 127.0.0.1 exposing the simulated module as an RFC 2217 port, reached through
# Winsock. The module gets a fresh start per program, as above.
if command -v ser2net >/dev/null 2>&1; then
    # Serves the current module's pseudo-terminal on a free port; sets ser2net_url. Runs in
    # this shell, not in a $(...) subshell, so that ser2net_pid reaches stop_ser2net and the
    # exit trap.
    ser2net_url=""
    start_ser2net() {
        local pty tcp
        pty=$(readlink "$module_link")
        tcp=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
        printf '%%YAML 1.1\n---\nconnection: &m\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n  connector: serialdev,%s,9600n81,local\n' \
            "$tcp" "$pty" >"$BUILD/ser2net.yaml"
        ser2net -n -d -c "$BUILD/ser2net.yaml" -P "$BUILD/ser2net.pid" >"$BUILD/ser2net.log" 2>&1 &
        ser2net_pid=$!
        for _ in $(seq 100); do
            # Listening yet? A bind test, not a connection, which ser2net would serve.
            if ! python3 -c "import socket; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(('127.0.0.1',$tcp))" 2>/dev/null; then
                ser2net_url="rfc2217://127.0.0.1:$tcp"
                return 0
            fi
            sleep 0.1
        done
        return 1
    }
    for program_and_filter in "tests/link/link_tests.exe LinkWithExternalModule*" \
        "tests/cli/cli_tests.exe ExternalModule.*"; do
        exe=${program_and_filter%% *}
        filter=${program_and_filter#* }
        name="$(basename "$exe" .exe) over RFC 2217"
        section "$name under Wine"
        log="$BUILD/$(basename "$exe" .exe).rfc2217.wine.log"
        if start_module "$BUILD/rfc2217.module.log" && start_ser2net; then
            rc=0
            TOVRA_TEST_MODULE_PORT=$ser2net_url timeout -k 10 "$TEST_TIMEOUT_S" wine "$BUILD/$exe" \
                --gtest_brief=1 --gtest_color=no --gtest_filter="$filter" </dev/null >"$log" 2>&1 ||
                rc=$?
            grep -v -e '^Running main()' -e '^\[==========\]' -e '^\[----------\]' "$log" || true
            p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -n 1)
            passed=$((passed + ${p:-0}))
            if [ "$rc" -ne 0 ] || [ -z "$p" ]; then
                failed=$((failed + 1))
                broken+=("$name")
            fi
        else
            failed=$((failed + 1))
            broken+=("$name")
        fi
        stop_ser2net
    done
    stop_module
else
    echo "ser2net is not installed: the RFC 2217 runs under Wine are left out"
fi

for exe in "${TOVRA_WINDOWS_MEASURES[@]}"; do
    section "$(basename "$exe" .exe) under Wine (figures)"
    timeout -k 10 120 wine "$BUILD/$exe" "COM$COM_LONG" </dev/null 2>&1 ||
        echo "(measurement failed; not counted as a test)"
done

echo
echo "Windows tests under Wine ($(wine --version 2>/dev/null)):" \
    "${#TOVRA_WINDOWS_TESTS[@]} programs and a tovra-rf.exe read," \
    "$skipped skipped${broken:+, failing: ${broken[*]}}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ ${#broken[@]} -eq 0 ]
