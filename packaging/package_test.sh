#!/bin/bash
# The package test: builds the Debian package from a configured native
# build, installs it with apt-get, serves a copy of the installed example
# site with the installed qelhost, fetches pages, and removes the package.
# Needs root (or sudo). Prints "N passed, N failed" as its last line.
#
#   packaging/package_test.sh build/native
set -uo pipefail

build=$(cd "${1:?the native build folder}" && pwd)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
passed=0
failed=0
work=$(mktemp -d)
server=""

check() {  # check NAME COMMAND...: one test
  if "${@:2}"; then
    passed=$((passed + 1)); echo "ok: $1"
  else
    failed=$((failed + 1)); echo "FAILED: $1"
  fi
}

finish() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  if dpkg-query -W -f='${Status}' qelhost 2>/dev/null | grep -q 'install ok installed'; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q -o DPkg::Lock::Timeout=300 qelhost \
      >>"$work/apt.log" 2>&1
  fi
  rm -rf "$work"
}
trap finish EXIT

rm -rf "$build/package"
if ! cpack --config "$build/CPackConfig.cmake" -B "$build/package" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "0 passed, 1 failed"
  exit 1
fi
deb=$(ls "$build"/package/qelhost_*.deb)
check "the package lists the libraries it links" bash -c "dpkg-deb -f '$deb' Depends | grep -q libsqlite3"
# lintian finds nothing the package does not keep with a reason (its overrides).
check "lintian passes the package" lintian --fail-on error,warning "$deb"

install_package() {
  (cd "$build/package" &&
   $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=300 \
     "./$(basename "$deb")") >"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; return 1; }
}
check "apt-get installs the package" install_package
check "qelhost --version" bash -c "/usr/bin/qelhost --version | grep -qx 'qelhost [0-9.]*'"
check "the unit is installed" test -f /usr/lib/systemd/system/qelhost@.service
if command -v systemd-analyze >/dev/null; then
  unit="$work/qelhost@srv-site.service"
  cp /usr/lib/systemd/system/qelhost@.service "$unit"
  check "the unit passes systemd-analyze verify" systemd-analyze verify --man=no "$unit"
fi
check "the logrotate rule is installed and parses" bash -c "logrotate -d /etc/logrotate.d/qelhost >/dev/null 2>&1"
check "the manual page is installed" bash -c "zcat /usr/share/man/man1/qelhost.1.gz | grep -q '^.TH QELHOST 1'"
check "the documentation is in /usr/share/doc/qelhost" bash -c \
  "test -f /usr/share/doc/qelhost/copyright && test -f /usr/share/doc/qelhost/changelog.gz && grep -q /usr/bin/qelhost /usr/share/doc/qelhost/README.md"
check "the installed README names no build path" bash -c "! grep -q 'build/native\|qel.sh' /usr/share/doc/qelhost/README.md"
check "the service user exists" bash -c "getent passwd qelhost >/dev/null"

# A site is a copy of the installed example (its .qel/ must be writable).
cp -r /usr/share/qel/site "$work/site"
/usr/bin/qelhost serve "$work/site" --port 0 >"$work/serve.log" 2>&1 &
server=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's|.*serving .* on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/serve.log")
  [ -n "$port" ] && break
  sleep 0.1
done
check "the installed qelhost serves the site" test -n "$port"
if [ -n "$port" ]; then
  curl -s --max-time 10 "http://127.0.0.1:$port/catalogue.html" >"$work/catalogue.html"
  # The catalogue lists the seeded books only when the installed module ran.
  check "a page with tags renders from the installed module" grep -q "The Bright Bridge" "$work/catalogue.html"
  check "the health check answers 200" \
    bash -c "[ \"\$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 http://127.0.0.1:$port/qel-admin/health)\" = 200 ]"
  check "the module came from the installed path" grep -q " /usr/lib/qel/libqeldb.so$" "/proc/$server/maps"
fi
kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; server=""

remove_package() {
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q -o DPkg::Lock::Timeout=300 qelhost \
    >>"$work/apt.log" 2>&1 && [ ! -e /usr/bin/qelhost ]
}
check "apt-get removes the package" remove_package
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
