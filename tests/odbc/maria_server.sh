#!/bin/sh
# Starts or stops the MariaDB server of the ODBC tests (the actions are
# those of db_server.sh): a fresh data folder in a temporary folder, the
# server on a free loopback port with its socket in that folder, and the
# utf8mb4 database qel.
# Run as root, the server runs as the mysql user and the folder is made for
# it.
set -eu
kind=maria
. "$(dirname "$0")/db_server.sh"
server=$(command -v mariadbd || echo /usr/sbin/mariadbd)
# The server leaves the starting process (and its test) behind.
detach=$(command -v setsid || true)
owner() {
    if [ "$(id -u)" = 0 ]; then chown -R mysql:mysql "$@"; fi
}
# Only root may name the user the server runs as.
as_user=
if [ "$(id -u)" = 0 ]; then as_user=--user=mysql; fi
# Runs a test every 0.2 s until it succeeds (0), gives up (2) or 30 s have
# passed; fails unless it succeeded. (Its count is its own: the start's
# count of ports tried goes on around it.)
poll() { # test...
    polls=0
    while [ $polls -lt 150 ]; do
        outcome=0
        "$@" || outcome=$?
        if [ $outcome = 0 ]; then return 0; fi
        if [ $outcome = 2 ]; then return 1; fi
        polls=$((polls + 1))
        sleep 0.2
    done
    return 1
}
answers() { # folder: 0 when the server answers on its socket, 2 when it has ended
    if mariadb-admin --no-defaults --socket="$1/server.sock" -uqeladmin -p"$password" ping \
        >/dev/null 2>&1; then
        return 0
    fi
    if ! kill -0 "$(cat "$1/launcher.pid")" 2>/dev/null; then return 2; fi
    return 1
}
ended() { # pid
    ! kill -0 "$1" 2>/dev/null
}
prepare() { # folder
    # A temporary folder of its own: a server removes the "#sql" files it
    # finds in its temporary folder when it starts, those of another
    # server's running queries among them.
    mkdir "$1/files" "$1/tmp"
    cat > "$1/init.sql" <<SQL
CREATE USER IF NOT EXISTS 'qeladmin'@'localhost' IDENTIFIED BY '$password';
CREATE USER IF NOT EXISTS 'qeladmin'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'qeladmin'@'localhost';
GRANT ALL PRIVILEGES ON *.* TO 'qeladmin'@'127.0.0.1';
CREATE DATABASE IF NOT EXISTS qel CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
SQL
    owner "$1"
    mariadb-install-db --no-defaults $as_user --datadir="$1/data" \
        --auth-root-authentication-method=socket --skip-test-db >"$1/install.log" 2>&1 ||
        { cat "$1/install.log"; return 1; }
    owner "$1"
}
launch() { # folder port
    $detach "$server" --no-defaults $as_user --datadir="$1/data" --socket="$1/server.sock" \
        --pid-file="$1/server.pid" --port="$2" --bind-address=127.0.0.1 --log-error="$1/server.log" \
        --init-file="$1/init.sql" --skip-log-bin --innodb-flush-log-at-trx-commit=0 \
        --innodb-buffer-pool-size=128M --character-set-server=utf8mb4 \
        --collation-server=utf8mb4_unicode_ci --max-connections=500 --local-infile=1 \
        --secure-file-priv="$1/files" --tmpdir="$1/tmp" >/dev/null 2>&1 &
    echo $! > "$1/launcher.pid"
    poll answers "$1"
}
halt() { # folder
    pid=$(cat "$1/server.pid" 2>/dev/null || cat "$1/launcher.pid" 2>/dev/null || echo)
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    poll ended "$pid" || true
}
serve "$@"
