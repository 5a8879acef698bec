#!/usr/bin/env bash
# Runs a command against a throw-away PostgreSQL cluster made by pg_virtualenv: listening
# on 127.0.0.1 only, on a free port of its own (so that runs side by side do not meet),
# in a temporary directory even as root (-t). The cluster is stopped and dropped when the
# command ends, however it ends (pg_virtualenv's trap). Inside, PGHOST, PGPORT, PGUSER,
# PGPASSWORD and PGDATABASE reach it, and TOVRA_TEST_POSTGRES=1 tells the tests.
# Exits 77 (skipped) only when PostgreSQL is not installed at all.
set -u
if ! command -v pg_virtualenv >/dev/null 2>&1 || ! ls /usr/lib/postgresql/*/bin/pg_ctl >/dev/null 2>&1; then
    echo "SKIPPED: PostgreSQL is not installed (Debian: postgresql postgresql-common); the" \
        "database ledger was not tested" >&2
    exit 77
fi

port_free() {
    ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# TOVRA_PG_OPTIONS: more settings for the cluster ("fsync=on ..."), as the benchmark wants.
options=()
for o in ${TOVRA_PG_OPTIONS:-}; do
    options+=(-o "$o")
done

marker=$(mktemp -t tovra-pg.XXXXXX)
trap 'rm -f "$marker"' EXIT
for try in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 20000))
    port_free "$port" || continue
    : >"$marker"
    # The trailing space keeps pg_createcluster from taking the address for a number.
    PGPORT=$port pg_virtualenv -t -o "listen_addresses=127.0.0.1 " "${options[@]}" \
        env TOVRA_PG_MARKER="$marker" bash -c \
        'echo started >"$TOVRA_PG_MARKER"; export PGHOST=127.0.0.1 TOVRA_TEST_POSTGRES=1; exec "$@"' \
        with_postgres "$@"
    status=$?
    # The command ran: its status is the answer. Otherwise the cluster did not start
    # (another one took the port first): try another port.
    if [ -s "$marker" ]; then
        exit "$status"
    fi
    echo "with_postgres: the cluster did not start on port $port (try $try)" >&2
done
echo "with_postgres: no PostgreSQL cluster could be started" >&2
exit 1
