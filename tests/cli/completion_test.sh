#!/usr/bin/env bash
# The completion scripts against the built tool's own --help: for every subcommand, the
# options and subcommands each shell offers are exactly those its --help lists, option
# values offered are ones the tool accepts, and ports come from `tovra-rf ports`.
#
#   completion_test.sh PATH/TO/tovra-rf
set -uo pipefail
TOOL=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/empty"
cd "$work/empty" || exit 1  # file completion offers nothing here
# A virtual port directory of its own: no port comes or goes between two listings.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
# Completing a command line may run the tool; any ledger it keeps stays in the test's own.
export XDG_STATE_HOME=$work/state
# One simulated module in it, so that port completion has a port to offer.
mkdir -p "$work/runtime/tovra-rf/ports"
"$TOOL" simulate --link "$work/runtime/tovra-rf/ports/sim1" >/dev/null 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -e "$work/runtime/tovra-rf/ports/sim1" ] && break; sleep 0.05; done
failures=0
checks=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
includes() {  # includes WHAT EXPECTED ACTUAL: every word of EXPECTED is in ACTUAL
    checks=$((checks + 1))
    local w
    for w in $2; do
        grep -qxF -- "$w" <(tr ' ' '\n' <<<"$3") || fail "$1: $w not offered in [$3]"
    done
}
same() {  # same WHAT EXPECTED ACTUAL (space-separated sets)
    checks=$((checks + 1))
    local e a
    e=$(tr ' ' '\n' <<<"$2" | sed '/^$/d' | sort -u | tr '\n' ' ')
    a=$(tr ' ' '\n' <<<"$3" | sed '/^$/d' | sort -u | tr '\n' ' ')
    [ "$e" = "$a" ] || fail "$1: expected [$e] got [$a]"
}

for shell in bash zsh fish; do
    "$TOOL" completion "$shell" >"$work/script.$shell" || { fail "completion $shell"; exit 1; }
done
command -v zsh >/dev/null || fail "zsh is not installed (scripts/deps.sh)"
command -v fish >/dev/null || fail "fish is not installed (scripts/deps.sh)"

# --- what --help says ----------------------------------------------------------------
# Lines of one section of a command's help.
section() {  # section "PATH WORDS" NAME
    # shellcheck disable=SC2086
    "$TOOL" $1 --help | awk -v name="$2:" '$0 == name { on = 1; next } /^[A-Z][A-Za-z ]*:/ { on = 0 } on && /^  [^ ]/'
}
help_options() { section "$1" Options | sed -E 's/^  ([^ ]+).*/\1/' | tr ',' '\n' | tr '\n' ' '; }
help_subcommands() { section "$1" Subcommands | awk '{ print $1 }' | tr '\n' ' '; }
has_positionals() { [ -n "$(section "$1" Positionals)" ]; }
# "--port PORT" lines: option and type, for options that take a value.
help_valued() { section "$1" Options | sed -nE 's/^  (-[a-z],)?(--[a-z-]+) ([A-Z]+).*/\2 \3/p'; }

commands=("")
for ((k = 0; k < ${#commands[@]}; k++)); do
    for sub in $(help_subcommands "${commands[k]}"); do
        commands+=("${commands[k]:+${commands[k]} }$sub")
    done
done

# --- bash: drive the completion function ----------------------------------------------
# shellcheck disable=SC1090
source "$work/script.bash"
bash_complete() {  # the candidates for the words given, the last one being completed
    COMP_WORDS=("$TOOL" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tovra_rf
    printf '%s ' "${COMPREPLY[@]}"
}
ports=$("$TOOL" ports | awk 'NR > 1 { print $1 }' | tr '\n' ' ')

for cmd in "${commands[@]}"; do
    read -ra words <<<"$cmd"
    same "bash: options of '$cmd'" "$(help_options "$cmd")" "$(bash_complete "${words[@]}" -)"
    if ! has_positionals "$cmd"; then
        offered=$(bash_complete "${words[@]}" "" | tr ' ' '\n' | grep -v '^-' | tr '\n' ' ')
        same "bash: subcommands of '$cmd'" "$(help_subcommands "$cmd")" "$offered"
    fi
    while read -r option type; do
        [ -n "$option" ] || continue
        values=$(bash_complete "${words[@]}" "$option" "")
        if [ "$type" = PORT ]; then
            same "bash: ports for '$cmd $option'" "$ports" "$values"
            continue
        fi
        [ "$cmd" = simulate ] && continue  # it would run; the same types are tried elsewhere
        case $type in FILE | PATH) continue ;; esac
        needs_port=()
        help_options "$cmd" | grep -q -- '--port' && [ "$option" != --port ] &&
            needs_port=(--port "$work/no-such-port")
        for value in $values; do
            checks=$((checks + 1))
            "$TOOL" "${words[@]}" "${needs_port[@]}" "$option" "$value" >/dev/null 2>"$work/err"
            # Refused: bad usage, and the message names the option.
            [ $? -eq 2 ] && grep -q -- "$option" "$work/err" &&
                fail "bash: '$cmd $option $value' is offered but refused: $(cat "$work/err")"
        done
    done < <(help_valued "$cmd")
done
# Positional values are accepted too.
for value in $(bash_complete encode version-write ""); do
    case $value in -*) continue ;; esac
    checks=$((checks + 1))
    "$TOOL" encode version-write "$value" >/dev/null || fail "encode version-write $value refused"
done
same "bash: completion's shells" "bash zsh fish" \
    "$(bash_complete completion "" | tr ' ' '\n' | grep -v '^-' | tr '\n' ' ')"
# diff's and pair's sources, link-test's and audit's ports: the ports (and files, for the
# sources).
[ -n "$ports" ] || fail "no port listed: the simulated module did not start"
for cmd in diff pair link-test audit; do
    includes "bash: ports for '$cmd'" "$ports" "$(bash_complete "$cmd" "")"
done

# --- fish: its own completion engine --------------------------------------------------
if command -v fish >/dev/null; then
    for cmd in "${commands[@]}"; do
        offered=$(fish -c "source $work/script.fish; complete -C'tovra-rf $cmd -'" | cut -f1 | tr '\n' ' ')
        same "fish: options of '$cmd'" "$(help_options "$cmd")" "$offered"
        if ! has_positionals "$cmd"; then
            offered=$(fish -c "source $work/script.fish; complete -C'tovra-rf $cmd '" | cut -f1 | grep -v '^-' | tr '\n' ' ')
            same "fish: subcommands of '$cmd'" "$(help_subcommands "$cmd")" "$offered"
        fi
    done
    # The tool's folder on the PATH, so that the script's own `tovra-rf ports` finds it.
    for cmd in diff pair link-test audit; do
        includes "fish: ports for '$cmd'" "$ports" \
            "$(PATH="$(dirname "$TOOL"):$PATH" fish -c "source $work/script.fish; complete -C'tovra-rf $cmd '" | cut -f1 | tr '\n' ' ')"
    done
    same "fish: --parity values" "none odd even" \
        "$(fish -c "source $work/script.fish; complete -C'tovra-rf read --parity '" | cut -f1 | tr '\n' ' ')"
fi

# --- zsh: the function with compadd and _describe standing in for the completion system -
if command -v zsh >/dev/null; then
    cat >"$work/drive.zsh" <<'ZSH'
compadd() { while [[ $# -gt 0 && $1 != -- ]]; do shift; done; shift; print -l -- "$@"; }
_describe() { local name=${@[-1]}; print -l -- ${${(P)name}%%:*}; }
_files() { print -- FILES; }
source $1 >/dev/null 2>&1  # the script completes once itself when sourced
shift
words=("$@")
CURRENT=$#
_tovra-rf
ZSH
    zsh_complete() { zsh "$work/drive.zsh" "$work/script.zsh" tovra-rf "$@" | tr '\n' ' '; }
    for cmd in "${commands[@]}"; do
        read -ra words <<<"$cmd"
        offered=$(zsh_complete "${words[@]}" - | tr ' ' '\n' | grep '^-' | tr '\n' ' ')
        same "zsh: options of '$cmd'" "$(help_options "$cmd")" "$offered"
        if ! has_positionals "$cmd"; then
            offered=$(zsh_complete "${words[@]}" "" | tr ' ' '\n' | grep -v '^-' | tr '\n' ' ')
            same "zsh: subcommands of '$cmd'" "$(help_subcommands "$cmd")" "$offered"
        fi
    done
    same "zsh: --mode values" "normal saving" "$(zsh_complete write --mode "")"
    # The tool by its path, so that the script's own `ports` call finds it.
    includes "zsh: ports and files for 'pair'" "$ports FILES" \
        "$(zsh "$work/drive.zsh" "$work/script.zsh" "$TOOL" pair "" | tr '\n' ' ')"
fi

echo "completion: $checks checks over ${#commands[@]} commands, $failures failed"
echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
