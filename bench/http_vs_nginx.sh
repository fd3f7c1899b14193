#!/usr/bin/env bash
# http_vs_nginx.sh: qelhost against nginx serving the same bytes, in one run.
#
# Starts `qelhost serve` on a copy of the example site and an unprivileged
# nginx (its own prefix in a temporary folder, loopback only) whose root holds
# the bytes qelhost served, then loads each with wrk (-t4 -c64), alternating
# the two servers, for
#   catalogue  /catalogue.html: processed by qelhost, a static file for nginx
#   static     /style.css: a static file for both
#   editor     /admin/editor.html with HTTP Basic: processed by qelhost behind
#              its administrator password, a static file behind auth_basic
#              with the same password for nginx
# and prints the median requests/s and p50 latency of each, the ratio
# qelhost / nginx, and the resident size of both servers.
#
# Usage: bench/http_vs_nginx.sh [build folder]   (default build/native)
# Environment: QEL_BENCH_SECONDS (5) per run, QEL_BENCH_ROUNDS (3) runs per
# server and page, QEL_NGINX_WORKERS (auto), QEL_NGINX_HASH (apr1: the
# htpasswd form, or 5 for SHA-256 crypt), QELHOST (the binary).
set -euo pipefail

. "$(dirname "$0")/http_bench_servers.sh"
hashKind="${QEL_NGINX_HASH:-apr1}"

needTools wrk curl openssl
findNginx
makeWorkFolder http-bench

# ---- qelhost on a copy of the example site ----------------------------------
copySite
startQelhost

# ---- nginx with the same bytes ----------------------------------------------
mkdir -p "$work/nginx/root/admin"
auth="admin:$password"
curl -fsS "$qelUrl/catalogue.html" -o "$work/nginx/root/catalogue.html"
curl -fsS "$qelUrl/style.css" -o "$work/nginx/root/style.css"
curl -fsS -u "$auth" "$qelUrl/admin/editor.html" -o "$work/nginx/root/admin/editor.html"
printf 'admin:%s\n' "$(openssl passwd -"$hashKind" "$password")" >"$work/nginx/htpasswd"
nginxPort="$(freePort)"
writeNginxConf 1024 <<EOF
    server {
        listen 127.0.0.1:$nginxPort;
        root $work/nginx/root;
        location /admin/ {
            auth_basic "qelhost";
            auth_basic_user_file $work/nginx/htpasswd;
        }
    }
EOF
startNginx /style.css

# Both serve the same bodies.
for page in /catalogue.html /style.css /admin/editor.html; do
    if ! cmp -s <(curl -fsS -u "$auth" "$qelUrl$page") <(curl -fsS -u "$auth" "$nginxUrl$page"); then
        echo "http_vs_nginx: $page differs between the servers" >&2
        exit 1
    fi
done
if [ "$(curl -s -o /dev/null -w '%{http_code}' "$nginxUrl/admin/editor.html")" != 401 ] ||
   [ "$(curl -s -o /dev/null -w '%{http_code}' "$qelUrl/admin/editor.html")" != 401 ]; then
    echo "http_vs_nginx: the editor is not protected on both servers" >&2
    exit 1
fi

# ---- load -------------------------------------------------------------------
header="Authorization: Basic $(printf '%s' "$auth" | base64 -w0)"

# One wrk run: prints "requests/s p50-in-ms".
load() {
    local url="$1" withAuth="$2" out
    if [ "$withAuth" = yes ]; then
        out="$(wrk -t4 -c64 -d"${seconds}s" --latency -H "$header" "$url")"
    else
        out="$(wrk -t4 -c64 -d"${seconds}s" --latency "$url")"
    fi
    local rate p50
    rate="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
    p50="$(awk '$1 == "50%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; print v}' <<<"$out")"
    if grep -q "Non-2xx" <<<"$out"; then echo "http_vs_nginx: $url answered errors under load" >&2; fi
    echo "${rate:-0} ${p50:-0}"
}

printf 'wrk -t4 -c64, %ss per run, median of %s alternating runs; bodies: catalogue %s B, static %s B, editor %s B\n' \
    "$seconds" "$rounds" "$(stat -c %s "$work/nginx/root/catalogue.html")" "$(stat -c %s "$work/nginx/root/style.css")" \
    "$(stat -c %s "$work/nginx/root/admin/editor.html")"
printf '%-10s %14s %10s %14s %10s %8s\n' page "qelhost req/s" "p50 ms" "nginx req/s" "p50 ms" ratio
for entry in "catalogue /catalogue.html no" "static /style.css no" "editor /admin/editor.html yes"; do
    read -r name path withAuth <<<"$entry"
    : >"$work/q.txt"
    : >"$work/n.txt"
    for _ in $(seq 1 "$rounds"); do
        load "$qelUrl$path" "$withAuth" >>"$work/q.txt"
        load "$nginxUrl$path" "$withAuth" >>"$work/n.txt"
    done
    qRate="$(cut -d' ' -f1 "$work/q.txt" | median)"
    qP50="$(cut -d' ' -f2 "$work/q.txt" | median)"
    nRate="$(cut -d' ' -f1 "$work/n.txt" | median)"
    nP50="$(cut -d' ' -f2 "$work/n.txt" | median)"
    printf '%-10s %14.0f %10.2f %14.0f %10.2f %8.3f\n' "$name" "$qRate" "$qP50" "$nRate" "$nP50" \
        "$(awk -v q="$qRate" -v n="$nRate" 'BEGIN {print (n > 0) ? q / n : 0}')"
done

# ---- resident size ------------------------------------------------------------
printf 'resident: qelhost %d KB (peak %d KB); nginx, master and workers together, %d KB\n' \
    "$(rssOf "$qelPid")" "$(peakOf "$qelPid")" "$(rssOf "$nginxPid")"
