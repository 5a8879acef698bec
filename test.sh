#!/usr/bin/env bash
# Builds everything in build/ and runs every test through ctest.
set -euo pipefail
TOVRA_ROOT=$(cd "$(dirname "$0")" && pwd)
cd "$TOVRA_ROOT"
. scripts/deps.sh
# shellcheck disable=SC2086
tovra_ensure_packages $TOVRA_BUILD_PACKAGES

werror=OFF
[ -n "${CI:-}" ] && werror=ON
# TOVRA_AS_PACKAGE=1 builds with the Debian package's options (the CI does, so that the
# package's build after the tests compiles nothing again).
options=()
if [ -n "${TOVRA_AS_PACKAGE:-}" ]; then
    tovra_ensure_packages dpkg-dev
    tovra_package_options
    options=("${TOVRA_PACKAGE_OPTIONS[@]}")
fi
started=$SECONDS
tovra_build build -DTOVRA_WERROR=$werror -DTOVRA_BUILD_TESTS=ON "${options[@]}"
echo "Built in $((SECONDS - started)) s. Running every test (ctest, $(nproc) at a time)..."
# The tests run in a home of their own, without the developer's ledger settings: a test that
# forgot to give its own ledger or state directory writes there, not into the user's, and
# the run fails naming what it wrote. Options (-R REGEX, ...) go to ctest.
test_home=$(mktemp -d "${TMPDIR:-/tmp}/tovra-test-home.XXXXXX")
trap 'rm -rf "$test_home"' EXIT
cd build
status=0
env -u XDG_STATE_HOME -u TOVRA_RF_LEDGER -u TOVRA_RF_FLEET HOME="$test_home" \
    ctest --output-on-failure -j"$(nproc)" --timeout 300 "$@" || status=$?
state=$test_home/.local/state/tovra-rf
if [ -d "$state" ]; then
    echo "FAIL: a test wrote into the user's state directory (~/.local/state/tovra-rf):" >&2
    find "$state" -type f -printf '  %P (%s bytes)\n' >&2
    echo "Each test gives its own XDG_STATE_HOME or --ledger." >&2
    status=1
fi
exit "$status"
