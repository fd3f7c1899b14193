#!/bin/sh
# Starts or stops the PostgreSQL server of the ODBC tests.
#   pg_server.sh start STATE   initdb in a fresh temporary folder, start on a
#                              free loopback port, write "PORT FOLDER" to STATE
#   pg_server.sh stop STATE    stop the server named in STATE, remove its folder
#   pg_server.sh restart STATE restart the server named in STATE (same port)
#   pg_server.sh halt STATE    stop it for a while (resume starts it again)
# The server refuses to run as root, so it runs as the postgres user; the
# folder is made for that user. Logins need the tests' password (below),
# which holds the characters a connection text must carry safely.
set -eu
action=$1
state=$2
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_postgres() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$action" in
start)
    folder=$(mktemp -d /tmp/qel-odbc-pg.XXXXXX)
    chmod 755 "$folder"
    if [ "$(id -u)" = 0 ]; then chown postgres "$folder"; fi
    printf '%s\n' 'se,cr;e}t' > "$folder/pwfile"
    if [ "$(id -u)" = 0 ]; then chown postgres "$folder/pwfile"; fi
    as_postgres "$bin/initdb" -D "$folder/data" -U qeladmin --pwfile="$folder/pwfile" -A scram-sha-256 \
        -E LATIN1 --locale=C >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log"; exit 1; }
    rm -f "$folder/pwfile"
    tries=0
    while :; do
        port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 30000 ))
        if as_postgres "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 30 \
            -o "-p $port -k $folder -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null 2>&1; then
            break
        fi
        tries=$((tries + 1))
        if [ $tries -ge 8 ]; then cat "$folder/server.log"; rm -rf "$folder"; exit 1; fi
    done
    printf '%s %s\n' "$port" "$folder" > "$state"
    ;;
restart)
    read -r port folder < "$state"
    as_postgres "$bin/pg_ctl" -D "$folder/data" -m fast -w -t 30 restart >/dev/null 2>&1
    ;;
halt)
    read -r port folder < "$state"
    as_postgres "$bin/pg_ctl" -D "$folder/data" -m fast -w -t 30 stop >/dev/null 2>&1
    ;;
resume)
    read -r port folder < "$state"
    as_postgres "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 30 \
        -o "-p $port -k $folder -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null 2>&1
    ;;
stop)
    [ -f "$state" ] || exit 0
    read -r port folder < "$state"
    as_postgres "$bin/pg_ctl" -D "$folder/data" -m fast -w stop >/dev/null 2>&1 || true
    case "$folder" in /tmp/qel-odbc-pg.*) rm -rf "$folder" ;; esac
    rm -f "$state"
    ;;
*)
    echo "usage: pg_server.sh start|stop|restart|halt|resume STATE" >&2
    exit 2
    ;;
esac
