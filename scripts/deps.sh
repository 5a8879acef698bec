# Sourced by the top-level scripts: installs the Debian packages a step needs when they
# are missing (as root), or says exactly what to run (otherwise).

# Packages the build and the tests need. fonts-liberation has the window's font on Linux
# (Liberation Sans Narrow), which the window's text tests measure, and fonts-wqy-microhei
# the characters of its Chinese translation; qt6-tools-dev and qt6-l10n-tools are Qt's
# Linguist tools (lupdate, lrelease and their CMake package), which turn the window's
# translations into .qm files and check that they are complete, and qt6-translations-l10n
# has Qt's own translations, for the standard dialogs; the completion tests run the scripts
# in zsh and fish; the network port tests run ser2net on 127.0.0.1; every command's --json
# is checked against its JSON Schema with python3-jsonschema, and the documents with
# ruby-mdl (Markdown lint); the ledger on PostgreSQL builds with libpq and is tested against
# a throw-away cluster (pg_virtualenv); the window's run against a simulated module is
# driven under Xvfb with xdotool. A site's plan file is YAML, read with yaml-cpp.
# TOVRA_TOOL_PACKAGES builds the tool and the window alone (./run.sh's demonstration, the
# package); TOVRA_TEST_PACKAGES adds what only the tests need.
TOVRA_TOOL_PACKAGES="cmake make g++ pkg-config libcli11-dev nlohmann-json3-dev qt6-base-dev \
qt6-tools-dev qt6-l10n-tools qt6-translations-l10n libgl-dev fonts-liberation fonts-wqy-microhei \
libudev-dev libpq-dev libyaml-cpp-dev"
TOVRA_TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev zsh fish ser2net python3 \
python3-jsonschema ruby-mdl postgresql postgresql-common xvfb xauth xdotool"
TOVRA_BUILD_PACKAGES="$TOVRA_TOOL_PACKAGES $TOVRA_TEST_PACKAGES"

tovra_missing_packages() {
    local missing=""
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $p"
        fi
    done
    echo "$missing"
}

tovra_ensure_packages() {
    local missing
    missing=$(tovra_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing:$missing"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq >/dev/null
        # shellcheck disable=SC2086
        apt-get install -y -qq --no-install-recommends $missing >/dev/null
    else
        echo "Missing Debian packages. Install them with:" >&2
        echo "  sudo apt-get install$missing" >&2
        exit 1
    fi
}

# The Debian package's build options: Debian's compiler and linker flags (-O2, as Debian
# builds its packages; RelWithDebInfo adds nothing else, and cpack strips the symbols) with
# every hardening feature (fortified functions, immediate binding), as lintian expects of a
# package. Sets the array TOVRA_PACKAGE_OPTIONS (cmake options); needs dpkg-dev. The CI
# builds its test tree with the same options, so that the package's build after it finds
# every object in the compiler cache. Call it from the repository's root: Debian's flags map
# that directory to "." in the debug information.
tovra_package_options() {
    TOVRA_PACKAGE_OPTIONS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
        "-DCMAKE_C_FLAGS=$(_tovra_deb_flag CPPFLAGS) $(_tovra_deb_flag CFLAGS)"
        "-DCMAKE_CXX_FLAGS=$(_tovra_deb_flag CPPFLAGS) $(_tovra_deb_flag CXXFLAGS)"
        "-DCMAKE_EXE_LINKER_FLAGS=$(_tovra_deb_flag LDFLAGS)"
        "-DCMAKE_MODULE_LINKER_FLAGS=$(_tovra_deb_flag LDFLAGS)")
}
_tovra_deb_flag() {
    DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"
}

# Configure and build a tree, saying what it does. Usage: tovra_build DIR [cmake options...]
# TOVRA_TARGETS, when set, limits the build to those targets.
tovra_build() {
    local dir=$1
    shift
    echo "Configuring $dir (CMake)..."
    cmake -S "$TOVRA_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="${TOVRA_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
    local targets=()
    for t in ${TOVRA_TARGETS:-}; do targets+=(--target "$t"); done
    echo "Building in $dir with $(nproc) jobs${TOVRA_TARGETS:+ ($TOVRA_TARGETS)}; the first build takes minutes, later ones seconds..."
    cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
}

# The same, with the compiler's output kept in a log and only the progress shown: on a
# terminal one line, rewritten, otherwise a line every tenth. On failure, the end of the log.
tovra_build_quietly() {
    local log status=0
    log=$(mktemp)
    tovra_build "$@" 2>&1 | _tovra_build_progress "$log" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "The build failed; the end of its output:" >&2
        tail -n 40 "$log" >&2
    fi
    rm -f "$log"
    return "$status"
}

_tovra_build_progress() {  # LOG: reads a build's output, keeps it in LOG, shows its progress
    local log=$1 line shown=-10 live=0
    [ -t 1 ] && [ "${TERM:-dumb}" != dumb ] && live=1
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$log"
        if [[ $line =~ ^\[\ *([0-9]+)%\]\ (.*)$ ]]; then
            local pct=${BASH_REMATCH[1]} what=${BASH_REMATCH[2]}
            if [ "$live" = 1 ]; then
                printf '\r\033[KBuilding: %3s%%  %.60s' "$pct" "${what#Building CXX object }"
            elif [ $((pct / 10)) -gt $((shown / 10)) ]; then
                echo "Building: $pct%"
                shown=$pct
            fi
        elif [[ $line == Configuring* || $line == Building\ in* ]]; then
            [ "$live" = 1 ] && printf '\r\033[K'
            echo "$line"
        fi
    done
    [ "$live" = 1 ] && printf '\r\033[K'
    return 0
}

# The upstream source tarball of a Debian source package, at the version of the installed
# binary package BINARY (or of the candidate when it is not installed), downloaded once into
# the cache (~/.cache/tovra-rf/src/). Prints the tarball's path. The cross-builds for Windows
# build their third-party libraries (Qt, yaml-cpp) from these, the same code Debian ships.
# Adds a deb-src entry for the machine's suites when there is none (as root).
# Usage: tovra_debian_source SOURCE_PACKAGE BINARY_PACKAGE
tovra_debian_source() {
    local source=$1 binary=$2 version upstream dir tarball
    # The source's version, not the binary's: a rebuild of the same source (a binNMU,
    # 0.7.0+dfsg-8+b1) has a version of its own that apt-get source does not know.
    version=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null || true)
    [ -n "$version" ] || version=$(apt-cache policy "$binary" |
        sed -n 's/^ *Candidate: //p' | sed 's/+b[0-9]*$//')
    upstream=$(sed 's/^[0-9]*://; s/-[^-]*$//' <<<"$version")
    dir=${XDG_CACHE_HOME:-$HOME/.cache}/tovra-rf/src
    mkdir -p "$dir"
    tarball=$(ls "$dir/${source}_$upstream".orig.tar.* 2>/dev/null | head -n 1 || true)
    if [ -z "$tarball" ]; then
        if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ &&
            ! grep -qs '^deb-src' /etc/apt/sources.list; then
            if [ "$(id -u)" -ne 0 ]; then
                echo "No deb-src entry for apt. Add one (Types: deb-src) for the suites in" >&2
                echo "/etc/apt/sources.list.d/debian.sources, then run apt-get update." >&2
                return 1
            fi
            sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
                >/etc/apt/sources.list.d/tovra-rf-deb-src.sources
            echo "Added /etc/apt/sources.list.d/tovra-rf-deb-src.sources" >&2
        fi
        [ "$(id -u)" -eq 0 ] && apt-get update -qq >/dev/null
        (cd "$dir" && apt-get source --download-only -qq "$source=$version" >/dev/null 2>&1) || {
            echo "Could not download the source of $source $version (apt-get source)." >&2
            return 1
        }
        tarball=$(ls "$dir/${source}_$upstream".orig.tar.* | head -n 1)
    fi
    echo "$tarball"
}

# The same source unpacked once beside its tarball (its top folder stripped); prints the
# folder. Usage: tovra_debian_source_tree SOURCE_PACKAGE BINARY_PACKAGE
tovra_debian_source_tree() {
    local tarball tree
    tarball=$(tovra_debian_source "$1" "$2") || return 1
    tree=${tarball%.orig.tar.*}-source
    if [ ! -f "$tree/.tovra-unpacked" ]; then
        rm -rf "$tree" "$tree.partial"
        mkdir -p "$tree.partial"
        tar -xf "$tarball" -C "$tree.partial" --strip-components=1
        touch "$tree.partial/.tovra-unpacked"
        mv "$tree.partial" "$tree"
    fi
    echo "$tree"
}
