# db_server.sh: what pg_server.sh and maria_server.sh share (sourced by
# both): the actions on a database server of the ODBC tests, and the state
# file "PORT FOLDER" that names the running one.
#   start STATE   a fresh folder /tmp/qel-odbc-KIND.XXXXXX with the data made
#                 in it, the server started on a free loopback port (eight
#                 ports tried), "PORT FOLDER" to STATE
#   stop STATE    stop the server named in STATE, remove its folder
#   restart STATE restart the server named in STATE (same port)
#   halt STATE    stop it for a while (resume starts it again)
# The sourcing script sets kind (the folder's middle name) and defines
#   prepare FOLDER       makes the data in FOLDER; says why and fails when it cannot
#   launch FOLDER PORT   starts the server; succeeds once it answers
#   halt FOLDER          stops the server; fails when it cannot
# then calls serve "$@". The tests log in as qeladmin with this password,
# which holds the characters a connection text must carry safely.
password='se,cr;e}t'

serve() { # action state
    action=$1
    state=$2
    case "$action" in
    start)
        folder=$(mktemp -d "/tmp/qel-odbc-$kind.XXXXXX")
        chmod 755 "$folder"
        if ! prepare "$folder"; then
            rm -rf "$folder"
            exit 1
        fi
        tries=0
        while :; do
            port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 30000 ))
            if launch "$folder" "$port"; then break; fi
            halt "$folder" || true
            tries=$((tries + 1))
            if [ $tries -ge 8 ]; then cat "$folder/server.log"; rm -rf "$folder"; exit 1; fi
        done
        printf '%s %s\n' "$port" "$folder" > "$state"
        ;;
    restart)
        read -r port folder < "$state"
        halt "$folder"
        launch "$folder" "$port"
        ;;
    halt)
        read -r port folder < "$state"
        halt "$folder"
        ;;
    resume)
        read -r port folder < "$state"
        launch "$folder" "$port"
        ;;
    stop)
        [ -f "$state" ] || exit 0
        read -r port folder < "$state"
        halt "$folder" || true
        case "$folder" in "/tmp/qel-odbc-$kind."*) rm -rf "$folder" ;; esac
        rm -f "$state"
        ;;
    *)
        echo "usage: $(basename "$0") start|stop|restart|halt|resume STATE" >&2
        exit 2
        ;;
    esac
}
