#!/usr/bin/env bash
# The real window against a simulated module under Xvfb, driven as a user drives it (clicks
# and keys through xdotool): open the port, change the net id, Write All. Then the real
# tovra-rf restore undoes that write from the ledger the window wrote, and tovra-rf read
# shows the module as it was. Prints the ledger's line and the restore's output.
#
#   window_restore_e2e.sh TOVRA_RF TOVRA_RF_TOOL
set -euo pipefail
TOOL_CLI=$1
TOOL_WINDOW=$2
for program in xvfb-run xdotool; do
    command -v "$program" >/dev/null || { echo "SKIP: $program is not installed"; exit 77; }
done

work=$(mktemp -d)
sim=""
cleanup() {
    local status=$?
    if [ -n "$sim" ]; then
        kill "$sim" 2>/dev/null || true
        wait "$sim" 2>/dev/null || true
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state
mkdir -m 700 "$XDG_RUNTIME_DIR"
# Both programs keep the same default ledger; nothing names it for either.
unset TOVRA_RF_LEDGER
ledger=$XDG_STATE_HOME/tovra-rf/ledger.jsonl
port=$work/sim0

"$TOOL_CLI" simulate --link "$port" --net-id 200 --power 3 >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -e "$port" ] && break; sleep 0.05; done
[ -e "$port" ] || { cat "$work/sim.log" >&2; echo "the simulated module did not start" >&2; exit 1; }

# Inside the X server: the window, and what a user does in it. The points are the centres
# of the controls in the window's fixed layout.
cat >"$work/drive.sh" <<'DRIVE'
set -euo pipefail
"$TOOL_WINDOW" >"$WORK/window.log" 2>&1 &
window_pid=$!
trap 'kill $window_pid 2>/dev/null; wait $window_pid 2>/dev/null || true' EXIT
window=$(timeout 30 xdotool search --sync --onlyvisible --name "TOVRA RF TOOL" | head -n 1)
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }
click 94 44                               # the port list: type the module's port
xdotool key ctrl+a && xdotool type --delay 20 "$PORT"
click 28 46                               # Open
click 293 189                             # Net ID: 77
xdotool key End BackSpace BackSpace BackSpace BackSpace && xdotool type --delay 50 77
click 192 276                             # Write All
for _ in $(seq 100); do
    grep -q '"result":"ok"' "$LEDGER" 2>/dev/null && break
    sleep 0.1
done
DRIVE
WORK=$work PORT=$port LEDGER=$ledger TOOL_WINDOW=$TOOL_WINDOW \
    xvfb-run -a -s "-screen 0 640x480x24" bash "$work/drive.sh" ||
    { cat "$work/window.log" >&2 || true; exit 1; }

echo "The ledger's line for the window's Write All:"
cat "$ledger"
grep -q '"tool":"tovra-rf-tool ' "$ledger"
grep -q '"result":"ok"' "$ledger"
[ "$("$TOOL_CLI" read --port "$port" --json | grep -o '"net_id": [0-9]*')" = '"net_id": 77' ]

echo "\$ tovra-rf restore --port $port"
"$TOOL_CLI" restore --port "$port"
echo "\$ tovra-rf read --port $port"
read_back=$("$TOOL_CLI" read --port "$port")
echo "$read_back"
[ "$("$TOOL_CLI" read --port "$port" --json | grep -o '"net_id": [0-9]*')" = '"net_id": 200' ]
