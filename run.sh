#!/usr/bin/env bash
# Builds the tool and runs its main job against the built-in simulated module: read the
# module's settings, write a change, and read them back to show it took. With a display
# (and TOVRA_NO_GUI unset), the window is started afterwards against the same module.
# The demonstration keeps its ledger in a temporary state directory, never the user's.
set -euo pipefail
TOVRA_ROOT=$(cd "$(dirname "$0")" && pwd)
cd "$TOVRA_ROOT"
. scripts/deps.sh
# Only what the tool and the window need; the tests' tool chain comes with ./test.sh. A tree
# without the tests' packages is built without the tests (./test.sh turns them on again).
# shellcheck disable=SC2086
tovra_ensure_packages $TOVRA_TOOL_PACKAGES
options=()
# shellcheck disable=SC2086
[ -n "$(tovra_missing_packages $TOVRA_TEST_PACKAGES)" ] && options=(-DTOVRA_BUILD_TESTS=OFF)
TOVRA_TARGETS="tovra-rf tovra-rf-tool" tovra_build_quietly build "${options[@]}"

tool=build/cli/tovra-rf
# The writes below are recorded in a ledger; this one goes away at the end.
demo=$(mktemp -d "${TMPDIR:-/tmp}/tovra-rf-run.XXXXXX")
export XDG_STATE_HOME=$demo/state
# A link in the virtual port directory, so that the window's port list shows it too.
if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
    vdir=$XDG_RUNTIME_DIR/tovra-rf/ports
else
    vdir=/tmp/tovra-rf-$(id -u)/ports
fi
link=$vdir/run-$$
"$tool" simulate --link "$link" >/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true; rm -rf "$demo"' EXIT
for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.05; done

step() { echo; echo "\$ tovra-rf $*"; "$tool" "$@"; }
echo
echo "Simulated module on $link"
echo "Ledger of this run: $XDG_STATE_HOME/tovra-rf/ledger.jsonl (removed at the end)"
step read --port "$link"
step write --port "$link" --frequency 868.00 --power 5 --node-id 513
step read --port "$link"
step version --port "$link" --set v1.8

if [ -n "${DISPLAY:-}" ] && [ -z "${TOVRA_NO_GUI:-}" ] && [ -x build/app/tovra-rf-tool ]; then
    echo
    echo "Starting the window on $link: press Open, then Read All."
    build/app/tovra-rf-tool --port "$link"
fi
