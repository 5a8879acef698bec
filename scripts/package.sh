#!/usr/bin/env bash
# Builds the Debian package: a build with Debian's flags and without tests in build-pkg,
# then cpack -G DEB.
# It shows the build's progress; the last line printed is the path of the .deb.
#
#   bash scripts/package.sh
#
# Run as root it installs the Debian packages it needs; otherwise it prints the apt-get
# line and stops. Environment: TOVRA_PKG_BUILD (default <repo>/build-pkg).
set -euo pipefail
TOVRA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$TOVRA_ROOT"
. scripts/deps.sh
# dpkg-shlibdeps (dpkg-dev) computes the package's dependencies; gzip packs the man pages.
# shellcheck disable=SC2086
tovra_ensure_packages $TOVRA_BUILD_PACKAGES dpkg-dev gzip

BUILD=${TOVRA_PKG_BUILD:-$TOVRA_ROOT/build-pkg}
werror=OFF
[ -n "${CI:-}" ] && werror=ON

tovra_package_options
# The build's progress as ./run.sh shows it: a first build takes minutes.
if ! tovra_build_quietly "$BUILD" "${TOVRA_PACKAGE_OPTIONS[@]}" -DTOVRA_BUILD_TESTS=OFF \
    -DTOVRA_BUILD_GUI=ON -DTOVRA_BUILD_CLI=ON -DTOVRA_WERROR=$werror; then
    exit 1
fi

# A package left from an earlier version must not be taken for this one.
rm -f "$BUILD"/tovra-rf-tool_*.deb
echo "Packing the .deb (cpack)..."
(cd "$BUILD" && cpack -G DEB >/dev/null)
debs=("$BUILD"/tovra-rf-tool_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "package: expected one tovra-rf-tool_*.deb in $BUILD, found: ${debs[*]}" >&2
    exit 1
fi
echo "The package is ${debs[0]}; install it with: sudo apt-get install ${debs[0]}"
echo "${debs[0]}"
