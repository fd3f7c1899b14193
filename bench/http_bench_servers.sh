# http_bench_servers.sh: what http_vs_nginx.sh and http_vs_php.sh share
# (sourced by both): the tools they need, a temporary folder whose servers
# are stopped and which is removed on every way out, qelhost serving a copy
# of the example site behind a fresh administrator password, an
# unprivileged nginx of its own (its prefix in the folder, loopback only),
# and the median and resident sizes they report.
# The settings both read: the build folder (the first argument, default
# build/native), QELHOST (the binary), QEL_BENCH_SECONDS (5) per run,
# QEL_BENCH_ROUNDS (3) runs, QEL_NGINX_WORKERS (auto); messages start with
# the script's name.
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/native}"
qelhost="${QELHOST:-$build/server/qelhost}"
seconds="${QEL_BENCH_SECONDS:-5}"
rounds="${QEL_BENCH_ROUNDS:-3}"
workers="${QEL_NGINX_WORKERS:-auto}"
bench="$(basename "$0" .sh)"
benchPids=()

# Fails with a message unless each tool is on PATH.
needTools() { # tool...
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$bench: $tool is needed" >&2; exit 1; }
    done
}

# nginx, which Debian keeps in /usr/sbin (not on every PATH).
findNginx() {
    nginx="$(command -v nginx || echo /usr/sbin/nginx)"
    [ -x "$nginx" ] || { echo "$bench: nginx is needed" >&2; exit 1; }
}

# The folder $work (/tmp/qel-NAME-XXXXXX); on exit the servers started are
# stopped and it is removed.
makeWorkFolder() { # name
    work="$(mktemp -d "/tmp/qel-$1-XXXXXX")"
    trap stopBench EXIT
}
stopBench() {
    local pid
    for pid in "${benchPids[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}

# Succeeds once url answers, fails after a minute.
waitFor() { # url
    for _ in $(seq 1 600); do
        curl -fsS "$1" -o /dev/null 2>/dev/null && return 0
        sleep 0.1
    done
    echo "$bench: $1 did not answer" >&2
    return 1
}

# A copy of the example site in $work/site, on a port of the system's choice.
copySite() {
    [ -x "$qelhost" ] || { echo "$bench: no qelhost at $qelhost (build it first)" >&2; exit 1; }
    cp -r "$here/examples/site" "$work/site"
    sed -i 's/^port = .*/port = 0/' "$work/site/.qel/qelhost.conf"
}

# Serves $work/site behind a new administrator password ($password) and waits
# for its pages; sets qelPid and qelUrl.
startQelhost() {
    password="bench-$RANDOM-$RANDOM"
    printf '%s\n' "$password" | "$qelhost" passwd "$work/site" >/dev/null
    "$qelhost" serve "$work/site" --port 0 >"$work/qelhost.out" 2>&1 &
    qelPid=$!
    benchPids+=("$qelPid")
    local port=""
    for _ in $(seq 1 1200); do
        port="$(sed -n 's|.*on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/qelhost.out" | head -1)"
        [ -n "$port" ] && break
        kill -0 "$qelPid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$port" ] || { echo "$bench: qelhost did not start:" >&2; cat "$work/qelhost.out" >&2; exit 1; }
    qelUrl="http://127.0.0.1:$port"
    waitFor "$qelUrl/catalogue.html"
}

# A loopback port free at the moment.
freePort() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# $work/nginx/nginx.conf: the settings both benches use, then what is read
# from standard input (its server blocks, listening on $nginxPort, and
# anything else of http).
writeNginxConf() { # worker_connections
    mkdir -p "$work/nginx/logs" "$work/nginx/tmp"
    cat >"$work/nginx/nginx.conf" <<NGINX
worker_processes $workers;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections $1; }
http {
    access_log $work/nginx/logs/access.log combined buffer=64k flush=1s;
    client_body_temp_path $work/nginx/tmp/body;
    proxy_temp_path $work/nginx/tmp/proxy;
    fastcgi_temp_path $work/nginx/tmp/fastcgi;
    uwsgi_temp_path $work/nginx/tmp/uwsgi;
    scgi_temp_path $work/nginx/tmp/scgi;
    types { text/html html; text/css css; }
    sendfile on;
    keepalive_requests 1000000;
$(cat)
}
NGINX
}

# Starts nginx on its configuration and waits until path answers on
# $nginxPort; sets nginxPid and nginxUrl.
startNginx() { # path
    # Workers of a root nginx run as nobody: let them read the folder.
    chmod -R a+rX "$work"
    "$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" >"$work/nginx.out" 2>&1 &
    nginxPid=$!
    benchPids+=("$nginxPid")
    nginxUrl="http://127.0.0.1:$nginxPort"
    waitFor "$nginxUrl$1"
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# The resident size in KB of processes and their children together.
rssOf() { # pid...
    local total=0 pid
    for pid in "$@" $(for p in "$@"; do pgrep -P "$p" || true; done); do
        total=$((total + $(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)))
    done
    echo "$total"
}

# The peak resident size in KB of a process.
peakOf() { # pid
    awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0
}
