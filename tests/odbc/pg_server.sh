#!/bin/sh
# Starts or stops the PostgreSQL server of the ODBC tests (the actions are
# those of db_server.sh): initdb in a fresh temporary folder, the server on
# a free loopback port with its socket in that folder.
# The server refuses to run as root, so it runs as the postgres user; the
# folder is made for that user.
set -eu
kind=pg
. "$(dirname "$0")/db_server.sh"
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_postgres() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
prepare() { # folder
    if [ "$(id -u)" = 0 ]; then chown postgres "$1"; fi
    printf '%s\n' "$password" > "$1/pwfile"
    if [ "$(id -u)" = 0 ]; then chown postgres "$1/pwfile"; fi
    as_postgres "$bin/initdb" -D "$1/data" -U qeladmin --pwfile="$1/pwfile" -A scram-sha-256 \
        -E LATIN1 --locale=C >"$1/initdb.log" 2>&1 || { cat "$1/initdb.log"; return 1; }
    rm -f "$1/pwfile"
}
launch() { # folder port
    as_postgres "$bin/pg_ctl" -D "$1/data" -l "$1/server.log" -w -t 30 \
        -o "-p $2 -k $1 -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null 2>&1 ||
        return 1
    # The UTF-8 database the suites share, made once here: suites that each
    # made it when missing raced one another to CREATE DATABASE.
    if [ -z "$(PGPASSWORD=$password "$bin/psql" -h "$1" -p "$2" -U qeladmin -d postgres -tAc \
        "SELECT 1 FROM pg_database WHERE datname = 'qelutf8'")" ]; then
        PGPASSWORD=$password "$bin/createdb" -h "$1" -p "$2" -U qeladmin -E UTF8 -T template0 \
            qelutf8 >/dev/null 2>&1
    fi
}
halt() { # folder
    as_postgres "$bin/pg_ctl" -D "$1/data" -m fast -w -t 30 stop >/dev/null 2>&1
}
serve "$@"
