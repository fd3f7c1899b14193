#!/bin/sh
# Starts or stops the MariaDB server of the ODBC tests.
#   maria_server.sh start STATE   a fresh data folder in a temporary folder,
#                                 started on a free loopback port with a
#                                 socket in that folder; "PORT FOLDER" to STATE
#   maria_server.sh stop STATE    stop the server named in STATE, remove its folder
#   maria_server.sh restart STATE restart the server named in STATE (same port)
#   maria_server.sh halt STATE    stop it for a while (resume starts it again)
# Run as root, the server runs as the mysql user and the folder is made for
# it. The tests log in as qeladmin with the tests' password (below), which
# holds the characters a connection text must carry safely, to the utf8mb4
# database qel.
set -eu
action=$1
state=$2
server=$(command -v mariadbd || echo /usr/sbin/mariadbd)
# The server leaves the starting process (and its test) behind.
detach=$(command -v setsid || true)
owner() {
    if [ "$(id -u)" = 0 ]; then chown -R mysql:mysql "$@"; fi
}
# Only root may name the user the server runs as.
as_user=
if [ "$(id -u)" = 0 ]; then as_user=--user=mysql; fi
launch() { # folder port
    $detach "$server" --no-defaults $as_user --datadir="$1/data" --socket="$1/server.sock" \
        --pid-file="$1/server.pid" --port="$2" --bind-address=127.0.0.1 --log-error="$1/server.log" \
        --init-file="$1/init.sql" --skip-log-bin --innodb-flush-log-at-trx-commit=0 \
        --innodb-buffer-pool-size=128M --character-set-server=utf8mb4 \
        --collation-server=utf8mb4_unicode_ci --max-connections=500 --local-infile=1 \
        --secure-file-priv="$1/files" --tmpdir="$1/tmp" >/dev/null 2>&1 &
    echo $! > "$1/launcher.pid"
}
ready() { # folder: waits up to 30 s for the socket to answer
    tries=0
    while [ $tries -lt 150 ]; do
        if mariadb-admin --no-defaults --socket="$1/server.sock" -uqeladmin -p'se,cr;e}t' ping \
            >/dev/null 2>&1; then
            return 0
        fi
        if ! kill -0 "$(cat "$1/launcher.pid")" 2>/dev/null; then return 1; fi
        tries=$((tries + 1))
        sleep 0.2
    done
    return 1
}
halt() { # folder
    pid=$(cat "$1/server.pid" 2>/dev/null || cat "$1/launcher.pid" 2>/dev/null || echo)
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ $tries -lt 150 ]; do
        tries=$((tries + 1))
        sleep 0.2
    done
}

case "$action" in
start)
    folder=$(mktemp -d /tmp/qel-odbc-maria.XXXXXX)
    chmod 755 "$folder"
    # A temporary folder of its own: a server removes the "#sql" files it
    # finds in its temporary folder when it starts, those of another
    # server's running queries among them.
    mkdir "$folder/files" "$folder/tmp"
    cat > "$folder/init.sql" <<'SQL'
CREATE USER IF NOT EXISTS 'qeladmin'@'localhost' IDENTIFIED BY 'se,cr;e}t';
CREATE USER IF NOT EXISTS 'qeladmin'@'127.0.0.1' IDENTIFIED BY 'se,cr;e}t';
GRANT ALL PRIVILEGES ON *.* TO 'qeladmin'@'localhost';
GRANT ALL PRIVILEGES ON *.* TO 'qeladmin'@'127.0.0.1';
CREATE DATABASE IF NOT EXISTS qel CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
SQL
    owner "$folder"
    if ! mariadb-install-db --no-defaults $as_user --datadir="$folder/data" \
        --auth-root-authentication-method=socket --skip-test-db >"$folder/install.log" 2>&1; then
        cat "$folder/install.log"
        rm -rf "$folder"
        exit 1
    fi
    owner "$folder"
    tries=0
    while :; do
        port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 30000 ))
        launch "$folder" "$port"
        if ready "$folder"; then break; fi
        halt "$folder"
        tries=$((tries + 1))
        if [ $tries -ge 8 ]; then cat "$folder/server.log"; rm -rf "$folder"; exit 1; fi
    done
    printf '%s %s\n' "$port" "$folder" > "$state"
    ;;
restart)
    read -r port folder < "$state"
    halt "$folder"
    launch "$folder" "$port"
    ready "$folder"
    ;;
halt)
    read -r port folder < "$state"
    halt "$folder"
    ;;
resume)
    read -r port folder < "$state"
    launch "$folder" "$port"
    ready "$folder"
    ;;
stop)
    [ -f "$state" ] || exit 0
    read -r port folder < "$state"
    halt "$folder"
    case "$folder" in /tmp/qel-odbc-maria.*) rm -rf "$folder" ;; esac
    rm -f "$state"
    ;;
*)
    echo "usage: maria_server.sh start|stop|restart|halt|resume STATE" >&2
    exit 2
    ;;
esac
