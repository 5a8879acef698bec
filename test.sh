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
tovra_build build -DTOVRA_WERROR=$werror "${options[@]}"
echo "Built in $((SECONDS - started)) s. Running every test (ctest, $(nproc) at a time)..."
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 300
