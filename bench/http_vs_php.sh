#!/usr/bin/env bash
# http_vs_php.sh: qelhost against the page a user would write instead of the
# tag (PHP with PDO on SQLite behind nginx) and against nginx serving the
# same bytes as a file, in one run.
#
# Starts `qelhost serve` on a copy of the example site with a second,
# generated database of QEL_BENCH_BIG records (1,000,000) shown by far.html
# (the catalogue page on that database); copies both tables with their
# indexes into an SQLite file of PHP's own; starts an unprivileged php-fpm
# (its own pool, opcache on, persistent PDO unless QEL_PHP_PERSISTENT=0) and
# nginx in a temporary folder, loopback only. The PHP page writes the same
# rows and the same HTML as /catalogue.html (checked byte for byte before the
# load) with a prepared SELECT ... ORDER BY ... LIMIT 20 OFFSET ? and a
# count(*). Then wrk loads each server in turn, alternating, for
#   page 1 and page 10 of /catalogue.html at 1, 16, 64 and 256 connections
#   (QEL_BENCH_CONNECTIONS), each also against nginx sending the bytes as a file;
#   page 50,000 of far.html (the last of the big table), one connection;
#   the add form's post at 16 and 64 connections (QEL_BENCH_WRITERS) while
#   16 others read the catalogue, then the size of each write-ahead log;
# and prints the median requests/s of each, the ratios qelhost / PHP and
# qelhost / nginx, the CPU time per page of each server (user + system of all
# its processes, from /proc, over the run) and the resident sizes.
#
# Usage: bench/http_vs_php.sh [build folder]   (default build/native)
# Environment: QEL_BENCH_SECONDS (5) per run, QEL_BENCH_ROUNDS (3) runs per
# server and case, QEL_BENCH_CONNECTIONS ("1 16 64 256"), QEL_BENCH_BIG
# (1000000 records; 0 leaves the far page out), QEL_PHP_PERSISTENT (1),
# QEL_PHP_CHILDREN (the number of cores), QEL_NGINX_WORKERS (auto), QELHOST.
# Needs wrk, curl, sqlite3, nginx, php-fpm and php-sqlite3 (Debian: php-fpm
# php-sqlite3). Not part of the test run.
set -euo pipefail

. "$(dirname "$0")/http_bench_servers.sh"
levels="${QEL_BENCH_CONNECTIONS-1 16 64 256}"
big="${QEL_BENCH_BIG:-1000000}"
persistent="${QEL_PHP_PERSISTENT:-1}"
children="${QEL_PHP_CHILDREN:-$(nproc)}"
ticks="$(getconf CLK_TCK)"

needTools wrk curl sqlite3 awk
findNginx
fpm="$(command -v php-fpm || ls /usr/sbin/php-fpm* 2>/dev/null | sort -V | tail -1 || true)"
[ -n "$fpm" ] && [ -x "$fpm" ] || { echo "http_vs_php: php-fpm is needed (apt-get install php-fpm php-sqlite3)" >&2; exit 1; }
makeWorkFolder php-bench

# ---- qelhost on a copy of the example site, with a big table -----------------
copySite
rm -rf "$work/site/.qel/"*.sqlite* "$work/site/.qel/logs"
if [ "$big" -gt 0 ]; then
    echo "http_vs_php: generating $big records" >&2
    cp "$work/site/seed/Catalogue.fields" "$work/site/seed/Big.fields"
    awk -v n="$big" 'BEGIN {
        srand(12345);
        split("Art Children Cookery Fiction History Poetry Science Travel", cats, " ");
        split("Hardback Paperback E-book Audio", fmts, " ");
        print "Title,Author,Category,Year,Price,InStock,Formats,Description";
        for (i = 1; i <= n; i++) {
            printf "Title %07d,Author %05d,%s,%d,%d.%02d,%s,%s,A description of book %d.\r\n",
                int(rand() * 10000000), int(rand() * 100000), cats[1 + int(rand() * 8)],
                1900 + int(rand() * 125), 5 + int(rand() * 60), int(rand() * 100),
                (rand() < 0.5 ? "yes" : "no"), fmts[1 + int(rand() * 4)], i;
        }
    }' >"$work/site/seed/Big.csv"
    sed -i 's|^seed_databases = .*|&, seed/Big.csv|' "$work/site/.qel/qelhost.conf"
    sed 's/databaseName="Catalogue"/databaseName="Big"/; s|/catalogue.html|/far.html|g' \
        "$work/site/catalogue.html" >"$work/site/far.html"
fi
startQelhost
# The site's character set, as qelhost sends its pages.
charset="$(curl -fsS -o /dev/null -w '%{content_type}' "$qelUrl/catalogue.html" | sed -n 's/.*charset=\([^; ]*\).*/\1/p')"
charset="${charset:-ISO-8859-1}"

# ---- PHP's copy of the tables, with the same indexes --------------------------
# The columns of one internal database by field name, from the site's catalog.
siteDb="$work/site/.qel/databases.sqlite"
copyTable() { # database name, table name in PHP's file
    local name="$1" table="$2" source columns
    source="$(sqlite3 "$siteDb" "SELECT table_name FROM qel_databases WHERE name = '$name'")"
    column() {
        sqlite3 "$siteDb" "SELECT column_name FROM qel_fields f JOIN qel_databases d ON d.id = f.database_id
                           WHERE d.name = '$name' AND f.name = '$1'"
    }
    columns="qel_id, $(column Title), $(column Author), $(column Category), $(column Year),
             CAST($(column Price) AS REAL), $(column InStock), $(column Formats), $(column Description)"
    sqlite3 "$work/php/books.sqlite" <<EOF
ATTACH '$siteDb' AS site;
CREATE TABLE $table(id INTEGER PRIMARY KEY, Title TEXT COLLATE NOCASE, Author TEXT COLLATE NOCASE,
    Category TEXT COLLATE NOCASE, Year INTEGER, Price REAL, InStock INTEGER, Formats TEXT, Description TEXT);
INSERT INTO $table SELECT $columns FROM site.$source;
CREATE INDEX ${table}_title ON $table(Title);
CREATE INDEX ${table}_author ON $table(Author);
CREATE INDEX ${table}_category ON $table(Category);
CREATE INDEX ${table}_year ON $table(Year);
CREATE INDEX ${table}_price ON $table(Price);
CREATE INDEX ${table}_instock ON $table(InStock);
DETACH site;
ANALYZE;
EOF
}
mkdir -p "$work/php"
sqlite3 "$work/php/books.sqlite" "PRAGMA journal_mode=WAL;" >/dev/null
copyTable Catalogue catalogue
[ "$big" -gt 0 ] && copyTable Big big
# The internal databases hold Latin-1 text, characters beyond it as numeric
# references; the PHP site of a UTF-8 site holds its text in UTF-8.
if [ "$(tr '[:upper:]' '[:lower:]' <<<"$charset")" = utf-8 ]; then
    python3 - "$work/php/books.sqlite" catalogue $([ "$big" -gt 0 ] && echo big) <<'EOF'
import re, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.text_factory = bytes
reference = re.compile(r"&#(\d+);")
def utf8(value):
    return reference.sub(lambda m: chr(int(m.group(1))), value.decode("latin-1"))
columns = ["Title", "Author", "Category", "Formats", "Description"]
for table in sys.argv[2:]:
    rows = db.execute("SELECT id, %s FROM %s" % (", ".join(columns), table)).fetchall()
    changed = [tuple(utf8(v) for v in row[1:]) + (row[0],) for row in rows
               if any(b"&#" in v or max(v, default=0) > 127 for v in row[1:])]
    db.executemany("UPDATE %s SET %s WHERE id = ?" % (table, ", ".join(c + " = ?" for c in columns)), changed)
db.commit()
EOF
fi

# The page as a PHP developer writes it: the template of catalogue.html with
# the listing in PHP (20 a page, sorted by a choice from the query string).
writePhpPage() { # table, file, page path
    local table="$1" file="$2" path="$3" persistentPdo=false
    [ "$persistent" = 1 ] && persistentPdo=true
    {
        cat <<EOF
<?php
\$db = new PDO('sqlite:$work/php/books.sqlite', null, null,
    [PDO::ATTR_PERSISTENT => $persistentPdo, PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
\$arg = function (\$name, \$default) { return isset(\$_GET[\$name]) && \$_GET[\$name] !== '' ? \$_GET[\$name] : \$default; };
\$sorts = ['Title' => 1, 'Author' => 1, 'Year' => 1, 'Price' => 1];
\$sort = \$arg('sort', 'Title');
if (!isset(\$sorts[\$sort])) \$sort = 'Title';
\$desc = \$arg('desc', 'no');
\$page = max(1, (int)\$arg('page', '1'));
\$size = 20;
\$count = (int)\$db->query('SELECT count(*) FROM $table')->fetchColumn();
\$before = (\$page - 1) * \$size;
\$st = \$db->prepare("SELECT Title, Author, Category, Year, Price, InStock, Formats FROM $table ORDER BY \$sort"
    . (\$desc === 'yes' ? ' DESC' : '') . ", id LIMIT \$size OFFSET ?");
\$st->execute([\$before]);
\$rows = \$st->fetchAll(PDO::FETCH_NUM);
\$lastPage = intdiv(\$count, \$size) + (\$count % \$size ? 1 : 0);
\$nextPage = \$page * \$size < \$count ? \$page + 1 : 0;
\$next = \$nextPage ?: \$lastPage;
\$h = function (\$text) { return htmlspecialchars(\$text, ENT_QUOTES, '$charset'); };
\$q = 'sort=' . \$h(\$sort) . '&amp;desc=' . \$h(\$desc);
header('Content-Type: text/html; charset=$charset');
header('X-Content-Type-Options: nosniff');
header("Content-Security-Policy: default-src 'self'; script-src 'none'; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'self'");
header('Cache-Control: no-cache');
?>
EOF
        # The page's own text, its tags replaced by PHP (every line ends in
        # CRLF, as the page's do).
        tr -d '\r' <"$here/examples/site/catalogue.html" | awk '
            /<qelSetVar/ { print ""; next }
            /<qelSearchDatabase/ {
                print "<tbody><?php foreach ($rows as $r): ?>"
                print ""
                print "<tr><td><?= $r[0] ?></td><td><?= $r[1] ?></td><td><?= $r[2] ?></td><td class=\"number\"><?= $r[3] ?></td><td class=\"number\"><?= number_format($r[4], 2, \".\", \"\") ?></td><td><?= $r[5] ? \"True\" : \"False\" ?></td><td><?= $r[6] ?></td></tr>"
                skip = 1; next
            }
            skip && /<\/qelSearchDatabase>/ { sub(/.*<\/qelSearchDatabase>/, "<?php endforeach; ?>"); print; skip = 0; next }
            skip { next }
            { print }' |
            sed -e 's|<option value="\([A-Za-z]*\)" &qelVar(sort_[A-Za-z]*);>|<option value="\1" <?= $sort === "\1" ? "selected" : "" ?>>|' \
                -e 's|&qelVar(desc_yes);|<?= $desc === "yes" ? "checked" : "" ?>|' \
                -e 's|&qelVar(list_FirstIndex);|<?= $count ? $before + 1 : 0 ?>|' \
                -e 's|&qelVar(list_LastIndex);|<?= $before + count($rows) ?>|' \
                -e 's|&qelVar(list_ResultCount);|<?= $count ?>|' \
                -e 's|&qelVar(list_Page);|<?= $page ?>|' \
                -e 's|&qelVar(list_LastPage);|<?= $lastPage ?>|g' \
                -e 's|&qelVar(list_PrevPage);|<?= $page - 1 ?>|' \
                -e 's|&qelVar(next);|<?= $next ?>|' \
                -e 's|sort=&qelVar(sort);&amp;desc=&qelVar(desc);|<?= $q ?>|' \
                -e 's|&qelVar(sort);|<?= $h($sort) ?>|' \
                -e "s|/catalogue.html|$path|g" |
            sed 's/$/\r/'
    } >"$file"
}
mkdir -p "$work/php/root"
writePhpPage catalogue "$work/php/root/catalogue.php" /catalogue.html
# The add form's page: one record stored, then the books of its title.
cat >"$work/php/root/added.php" <<EOF
<?php
\$db = new PDO('sqlite:$work/php/books.sqlite', null, null,
    [PDO::ATTR_PERSISTENT => $([ "$persistent" = 1 ] && echo true || echo false), PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION, PDO::ATTR_TIMEOUT => 30]);
\$p = function (\$name) { return isset(\$_POST[\$name]) ? \$_POST[\$name] : ''; };
\$add = \$db->prepare('INSERT INTO catalogue(Title, Author, Category, Year, Price, InStock, Formats, Description) VALUES (?, ?, ?, ?, ?, ?, ?, ?)');
\$add->execute([\$p('title'), \$p('author'), \$p('category'), (int)\$p('year'), (float)\$p('price'),
    \$p('instock') === 'yes' ? 1 : 0, \$p('formats'), \$p('description')]);
\$st = \$db->prepare('SELECT Title, Author, Category, Year, Price, InStock, Formats FROM catalogue WHERE Title = ? ORDER BY id');
\$st->execute([\$p('title')]);
\$rows = \$st->fetchAll(PDO::FETCH_NUM);
header('Content-Type: text/html; charset=$charset');
?>
<p id="result">Records added: 1.</p>
<table id="results"><tbody>
<?php foreach (\$rows as \$r): ?>
<tr><td><?= \$r[0] ?></td><td><?= \$r[1] ?></td><td><?= \$r[2] ?></td><td class="number"><?= \$r[3] ?></td><td class="number"><?= number_format(\$r[4], 2, ".", "") ?></td><td><?= \$r[5] ? "True" : "False" ?></td><td><?= \$r[6] ?></td></tr>
<?php endforeach; ?>
</tbody></table>
<p>Books of that title: <?= count(\$rows) ?>.</p>
EOF
[ "$big" -gt 0 ] && writePhpPage big "$work/php/root/far.php" /far.html

# ---- php-fpm: a pool of its own ------------------------------------------------
cat >"$work/php/fpm.conf" <<EOF
[global]
pid = $work/php/fpm.pid
error_log = $work/php/fpm.log
daemonize = no
[bench]
listen = $work/php/fpm.sock
listen.mode = 0666
pm = static
pm.max_children = $children
pm.max_requests = 0
EOF
rootFlag=()
if [ "$(id -u)" = 0 ]; then
    rootFlag=(-R)
    printf 'user = nobody\ngroup = nogroup\n' >>"$work/php/fpm.conf"
fi
chmod -R a+rwX "$work/php"
"$fpm" "${rootFlag[@]}" -F -y "$work/php/fpm.conf" -d opcache.enable=1 -d opcache.validate_timestamps=0 \
    -d display_errors=stderr >"$work/fpm.out" 2>&1 &
fpmPid=$!
benchPids+=("$fpmPid")

# ---- nginx: the PHP pages, and the same bytes as files ----------------------------
mkdir -p "$work/nginx/root/static"
nginxPort="$(freePort)"
writeNginxConf 4096 <<EOF
    upstream fpm {
        server unix:$work/php/fpm.sock;
        keepalive 64;
    }
    server {
        listen 127.0.0.1:$nginxPort backlog=4096;
        root $work/nginx/root;
        location ~ ^/(?:admin/)?(catalogue|far|added)\.html\$ {
            fastcgi_pass fpm;
            fastcgi_keep_conn on;
            fastcgi_param SCRIPT_FILENAME $work/php/root/\$1.php;
            fastcgi_param QUERY_STRING \$query_string;
            fastcgi_param REQUEST_METHOD \$request_method;
            fastcgi_param CONTENT_TYPE \$content_type;
            fastcgi_param CONTENT_LENGTH \$content_length;
            fastcgi_param REQUEST_URI \$request_uri;
            fastcgi_param SERVER_PROTOCOL \$server_protocol;
            fastcgi_param REMOTE_ADDR \$remote_addr;
        }
    }
EOF
startNginx /catalogue.html || { cat "$work/fpm.out" "$work/nginx/logs/error.log" >&2; exit 1; }

# The same bodies: PHP's pages against qelhost's, and the files nginx sends.
cases=("page1 /catalogue.html?page=1" "page10 /catalogue.html?page=10")
[ "$big" -gt 0 ] && cases+=("far /far.html?page=$((big / 20))")
for entry in "${cases[@]}" "sorted /catalogue.html?sort=Price&desc=yes&page=3"; do
    read -r name path <<<"$entry"
    curl -fsS "$qelUrl$path" -o "$work/nginx/root/static/$name.html"
    if ! cmp -s "$work/nginx/root/static/$name.html" <(curl -fsS "$nginxUrl$path"); then
        echo "http_vs_php: $path differs between qelhost and PHP:" >&2
        diff <(curl -fsS "$qelUrl$path") <(curl -fsS "$nginxUrl$path") | head -20 >&2
        exit 1
    fi
done
chmod -R a+rX "$work/nginx/root"

# ---- load -------------------------------------------------------------------------
authHeader="Authorization: Basic $(printf 'admin:%s' "$password" | base64 -w0)"
# CPU ticks (user + system) of a process and all its children.
cpuTicks() {
    local total=0 pid
    for pid in "$@" $(for p in "$@"; do pgrep -P "$p" || true; done); do
        [ -r "/proc/$pid/stat" ] || continue
        total=$((total + $(awk '{sub(/^.*\) /, ""); print $12 + $13}' "/proc/$pid/stat")))
    done
    echo "$total"
}

# One wrk run: prints "requests/s cpu-us-per-request".
load() { # url connections pid...
    local url="$1" c="$2" threads out before after rate requests
    shift 2
    threads=$((c < 4 ? c : 4))
    before="$(cpuTicks "$@")"
    if [ -n "${WRK_POST:-}" ]; then
        out="$(wrk -t"$threads" -c"$c" -d"${seconds}s" -s "$work/post.lua" -H "$authHeader" \
            -H "Origin: ${url%%/admin/*}" -H "Content-Type: application/x-www-form-urlencoded" "$url")"
    else
        out="$(wrk -t"$threads" -c"$c" -d"${seconds}s" --timeout 60s "$url")"
    fi
    [ -n "${QEL_BENCH_DEBUG:-}" ] && echo "$out" >&2
    after="$(cpuTicks "$@")"
    # Only answers with 2xx count: wrk counts a 503 as a request served.
    requests="$(awk '/requests in/ {n = $1} /Non-2xx/ {bad = $NF} END {print n - bad}' <<<"$out")"
    rate="$(awk '/requests in/ {t = $4; sub(/,$/, "", t); f = (t ~ /ms$/) ? 0.001 : (t ~ /m$/) ? 60 : 1; sub(/[a-z]+$/, "", t); n = $1}
                 /Non-2xx/ {bad = $NF} END {if (n) printf "%.2f", (n - bad) / (t * f)}' <<<"$out")"
    if [ -z "$rate" ]; then
        echo "http_vs_php: wrk at $c connections on $url gave no rate:" >&2
        echo "$out" >&2
    elif grep -q "Non-2xx\|Socket errors" <<<"$out"; then
        echo "http_vs_php: $url at $c connections: $(grep "Non-2xx\|Socket errors" <<<"$out" | tr -s ' ')" >&2
    fi
    awk -v r="${rate:-0}" -v n="${requests:-0}" -v t=$((after - before)) -v hz="$ticks" \
        'BEGIN {printf "%s %.1f\n", r, (n > 0) ? t * 1e6 / hz / n : 0}'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores; PHP: $children FPM children," \
    "persistent PDO: $([ "$persistent" = 1 ] && echo yes || echo no); ${seconds}s per run, median of $rounds alternating runs"
printf '%-8s %5s %10s %10s %10s %9s %9s %8s %8s %8s\n' case conns "qelhost/s" "PHP/s" "nginx/s" \
    "q/PHP" "q/nginx" "q us" "PHP us" "nginx us"
runCase() { # name path connections withStatic
    local name="$1" path="$2" c="$3" withStatic="$4" i
    : >"$work/q.txt"; : >"$work/p.txt"; : >"$work/n.txt"
    for i in $(seq 1 "$rounds"); do
        load "$qelUrl$path" "$c" "$qelPid" >>"$work/q.txt"
        load "$nginxUrl$path" "$c" "$nginxPid" "$fpmPid" >>"$work/p.txt"
        if [ "$withStatic" = yes ]; then
            load "$nginxUrl/static/$name.html" "$c" "$nginxPid" >>"$work/n.txt"
        fi
    done
    local qRate pRate nRate qCpu pCpu nCpu
    qRate="$(cut -d' ' -f1 "$work/q.txt" | median)"; qCpu="$(cut -d' ' -f2 "$work/q.txt" | median)"
    pRate="$(cut -d' ' -f1 "$work/p.txt" | median)"; pCpu="$(cut -d' ' -f2 "$work/p.txt" | median)"
    nRate=0; nCpu=0
    if [ "$withStatic" = yes ]; then
        nRate="$(cut -d' ' -f1 "$work/n.txt" | median)"; nCpu="$(cut -d' ' -f2 "$work/n.txt" | median)"
    fi
    printf '%-8s %5s %10.0f %10.0f %10.0f %9s %9s %8.1f %8.1f %8.1f\n' "$name" "$c" "$qRate" "$pRate" "$nRate" \
        "$(ratio "$qRate" "$pRate")" "$(ratio "$qRate" "$nRate")" "$qCpu" "$pCpu" "$nCpu"
    if [ "$name" = far ]; then
        printf 'far page (%s of %s records): qelhost %.2f ms, PHP %.2f ms a page; time ratio qelhost / PHP %s\n' \
            "$((big / 20))" "$big" "$(awk -v r="$qRate" 'BEGIN {print 1000 / r}')" \
            "$(awk -v r="$pRate" 'BEGIN {print 1000 / r}')" "$(ratio "$pRate" "$qRate")"
    fi
}
for c in $levels; do
    runCase page1 "/catalogue.html?page=1" "$c" yes
    runCase page10 "/catalogue.html?page=10" "$c" yes
done
[ "$big" -gt 0 ] && runCase far "/far.html?page=$((big / 20))" 1 no

# ---- writes ---------------------------------------------------------------------------
# The add form posted by QEL_BENCH_WRITERS connections ("16 64"), each post a
# new title, while 16 connections read the catalogue; qelhost behind its
# password and its same-origin check, PHP inserting with a prepared
# statement. Then the size of each write-ahead log.
cat >"$work/post.lua" <<'EOF'
local n = 0
local seed = tostring(math.random(1, 1000000000))
request = function()
    n = n + 1
    local body = "title=Bench+" .. seed .. "+" .. n .. "&author=A+Writer&category=Art&year=2001" ..
                 "&price=12.50&instock=yes&formats=Audio&description=Written+by+the+bench"
    return wrk.format("POST", nil, nil, body)
end
EOF
writeCase() { # writers
    local c="$1" i server url pids readers
    : >"$work/q.txt"; : >"$work/p.txt"
    for i in $(seq 1 "$rounds"); do
        for server in q p; do
            url="$qelUrl"; pids="$qelPid"
            [ "$server" = p ] && url="$nginxUrl" && pids="$nginxPid $fpmPid"
            wrk -t4 -c16 -d"${seconds}s" "$url/catalogue.html" >/dev/null &
            readers=$!
            # shellcheck disable=SC2086
            WRK_POST=1 load "$url/admin/added.html" "$c" $pids >>"$work/$server.txt"
            wait "$readers"
        done
    done
    local qRate pRate
    qRate="$(cut -d' ' -f1 "$work/q.txt" | median)"; pRate="$(cut -d' ' -f1 "$work/p.txt" | median)"
    # (No CPU figures: the readers' share cannot be told apart.)
    printf '%-8s %5s %10.0f %10.0f %10s %9s %9s %8s %8s\n' writes "$c" "$qRate" "$pRate" - \
        "$(ratio "$qRate" "$pRate")" - - -
}
for c in ${QEL_BENCH_WRITERS-16 64}; do
    writeCase "$c"
done
walSize() { stat -c %s "$1" 2>/dev/null || echo 0; }
printf 'write-ahead logs after the writes: qelhost %d KB, PHP %d KB\n' \
    "$(($(walSize "$siteDb-wal") / 1024))" "$(($(walSize "$work/php/books.sqlite-wal") / 1024))"

# ---- resident size ------------------------------------------------------------------
printf 'resident: qelhost %d KB (peak %d KB); nginx %d KB; php-fpm %d KB\n' "$(rssOf "$qelPid")" \
    "$(peakOf "$qelPid")" "$(rssOf "$nginxPid")" "$(rssOf "$fpmPid")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
