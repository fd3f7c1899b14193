#!/bin/bash
# The project's one entry point for people and CI.
#
#   ./qel.sh serve [ARGS...]  install what is missing, build the native
#                             module and qelhost, serve examples/site
#   ./qel.sh test             install what is missing, build every preset
#                             (native, asan, tsan, linux32, win32, fuzz), run
#                             every suite (tsan: the concurrent ones), serve
#                             the e2e and browser tests with the DLL under
#                             Wine (win32-host), fuzz briefly, run the
#                             browser tests, and end with "N passed, N failed"
#   ./qel.sh passwd           set the administrator password of the
#                             example site (asked on the terminal)
#   ./qel.sh deps             only install the missing Debian packages
#
# Debian packages come from .ci/apt-packages; nothing is installed when all
# of them are present. Logs of each step go to build/logs/.
set -uo pipefail

root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
logs="$root/build/logs"

say() { printf '==> %s\n' "$*"; }

# ---- Debian packages -------------------------------------------------------

packages_wanted() {
  sed -e 's/#.*//' -e 's/[[:space:]]//g' .ci/apt-packages | grep -v '^$'
}

package_installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q 'install ok installed'
}

ensure_packages() {
  local missing=() pkg sudo=""
  while read -r pkg; do
    package_installed "$pkg" || missing+=("$pkg")
  done < <(packages_wanted)
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then
      sudo=sudo
    else
      echo "missing Debian packages (${missing[*]}); run as root to install them" >&2
      return 1
    fi
  fi
  say "installing ${#missing[@]} Debian packages: ${missing[*]}"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
     ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386 || return 1
  fi
  mkdir -p "$logs"
  if ! { $sudo apt-get update -q &&
         $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
           -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \
           "${missing[@]}"; } >"$logs/apt.log" 2>&1; then
    echo "installing the packages failed; the end of $logs/apt.log:" >&2
    tail -n 40 "$logs/apt.log" >&2
    return 1
  fi
  say "packages installed (log: $logs/apt.log)"
}

# Debian's nodejs comes without npm, a nodejs build from elsewhere brings its
# own (and conflicts with Debian's npm package): install npm only when the
# command is missing.
ensure_npm() {
  command -v npm >/dev/null && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  say "installing npm"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q npm >>"$logs/apt.log" 2>&1 || {
    echo "installing npm failed; see $logs/apt.log" >&2
    return 1
  }
}

# ---- building and testing ---------------------------------------------------

# configure PRESET: logs to build/logs/PRESET-configure.log
configure() {
  local log="$logs/$1-configure.log"
  mkdir -p "$logs"
  if ! cmake --preset "$1" >"$log" 2>&1; then
    echo "configuring preset $1 failed:" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
}

# build PRESET [TARGETS...]: logs to build/logs/PRESET-build.log. Keeps going
# past a failing file (ninja -k 0), so that everything else still gets built
# and tested, and shows every compiler error.
build() {
  local preset=$1; shift
  local log="$logs/$preset-build.log" targets=()
  if [ $# -gt 0 ]; then
    targets=(--target "$@")
  fi
  if ! cmake --build --preset "$preset" -j"$jobs" "${targets[@]}" -- -k 0 >"$log" 2>&1; then
    echo "build of preset $preset failed; the errors from $log:" >&2
    grep -E -A6 '^FAILED:' "$log" | head -n 150 >&2
    tail -n 5 "$log" >&2
    return 1
  fi
}

total_passed=0
total_failed=0
declare -a report=()

# record LABEL PASSED FAILED
record() {
  total_passed=$((total_passed + $2))
  total_failed=$((total_failed + $3))
  report+=("$(printf '%-10s %4d passed, %4d failed' "$1" "$2" "$3")")
}

# run_ctest PRESET JOBS: runs the preset's suites and records ctest's counts.
run_ctest() {
  local preset=$1 parallel=$2 log="$logs/$1-ctest.log" line failed total
  ctest --preset "$preset" -j"$parallel" --timeout 900 \
    --output-junit "$root/build/$preset/ctest-junit.xml" 2>&1 | tee "$log"
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    record "$preset" $((total - failed)) "$failed"
  elif grep -q 'No tests were found' "$log"; then
    record "$preset" 0 0
  else
    echo "ctest of preset $preset gave no summary" >&2
    record "$preset" 0 1
  fi
}

test_preset() {
  local preset=$1 parallel=$jobs start=$SECONDS
  say "preset $preset: configure and build"
  if ! configure "$preset"; then
    record "$preset" 0 1
    return
  fi
  if ! build "$preset"; then
    record "$preset-build" 0 1
  fi
  if [ "$preset" = fuzz ]; then
    # Every harness at once: each fuzzes for its fixed time, so the wall
    # time is that of one harness however many there are.
    parallel=$(ctest --test-dir build/fuzz -N | sed -n 's/^Total Tests: \([0-9]*\)$/\1/p')
    parallel=$(( ${parallel:-0} > 0 ? parallel : 1 ))
  fi
  say "preset $preset: tests"
  run_ctest "$preset" "$parallel"
  if [ "$preset" = win32 ] && [ -d build/win32/wineprefix ]; then
    WINEPREFIX="$root/build/win32/wineprefix" wineserver -w 2>/dev/null || true
  fi
  say "preset $preset: done in $((SECONDS - start)) s"
}

# The browser tests report their own "N passed, N failed" as their last line
# when they can; otherwise their exit status counts as one test.
run_browser_tests() {
  local log="$logs/browser.log" rc line
  say "browser tests"
  bash tests/browser/run.sh 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    set -- $line
    local failed=$3
    if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then
      failed=1
    fi
    record browser "$1" "$failed"
  elif [ "$rc" -eq 0 ]; then
    record browser 1 0
  else
    record browser 0 1
  fi
}

# The package test: the .deb of the native build installed, serving and
# removed again (needs root or sudo; it changes the machine's packages).
run_package_test() {
  local log="$logs/package.log" line
  say "package test"
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    echo "the package test needs root or sudo; skipped"
    return
  fi
  bash packaging/package_test.sh build/native 2>&1 | tee "$log"
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    set -- $line
    record package "$1" "$3"
  else
    record package 0 1
  fi
}

# ctest_counts LABEL LOG: records the counts of ctest's summary line in LOG.
ctest_counts() {
  local line failed total
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$2" | tail -n 1)
  if [ -z "$line" ]; then
    record "$1" 0 1
    return
  fi
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  record "$1" $((total - failed)) "$failed"
}

# The win32-host stage: the native qelhost serves the end-to-end suites, the
# host's page cases and the browser tests with the Windows DLL through its
# bridge (qelbridge.exe under Wine). Every request of the e2e suites also goes
# to a twin served by the native module on a copy of the same site, and the
# pages must be the same bytes; the ODBC suites, whose data source both would
# share, and the admin commands, which change one site from outside and read
# its own counters, run with the DLL alone. One wineserver serves the whole stage.
test_win32_host() {
  local start=$SECONDS win="$root/build/win32" log="$logs/win32-host-ctest.log" line
  say "stage win32-host: the DLL in qelhost, through the bridge"
  mkdir -p "$logs"
  if [ ! -x build/native/server/qelhost ] || [ ! -f "$win/qeldb.dll" ] || [ ! -f "$win/qelbridge.exe" ]; then
    echo "the win32-host stage needs the native and win32 builds" >&2
    record win32-host 0 1
    return
  fi
  # Makes the build's Wine prefix when the win32 suites have not.
  sh cmake/wine-run.sh "$win/wineprefix" "$win/qelbridge.exe" >/dev/null 2>&1
  export WINEPREFIX="$win/wineprefix"
  wineserver -p 2>/dev/null
  env QEL_TEST_MODULE="$win/qeldb.dll" QEL_TEST_COMPARE_MODULE="$root/build/native/libqeldb.so" \
      QEL_WIN32_BUILD="$win" QEL_TEST_ECHO_MODULE="$win/qelhost_echo_module.dll" \
    ctest --test-dir build/native -j"$jobs" --timeout 900 --output-on-failure \
      -R '(_e2e_test|^qelhost_services_test)$' -E '^(odbc_|admin_commands_)' 2>&1 | tee "$log"
  ctest_counts win32-host "$log"
  env QEL_TEST_MODULE="$win/qeldb.dll" \
    ctest --test-dir build/native -j"$jobs" --timeout 900 --output-on-failure \
      -R '^(odbc_.*|admin_commands)_e2e_test$' 2>&1 | tee "$log.odbc"
  ctest_counts win32-odbc "$log.odbc"
  if [ -f tests/browser/run.sh ]; then
    say "browser tests with the DLL"
    QEL_TEST_MODULE="$win/qeldb.dll" bash tests/browser/run.sh 2>&1 | tee "$logs/browser-dll.log"
    line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$logs/browser-dll.log" | tail -n 1)
    if [ -n "$line" ]; then
      set -- $line
      record browser-dll "$1" "$3"
    else
      record browser-dll 0 1
    fi
  fi
  wineserver -k 2>/dev/null
  unset WINEPREFIX
  say "stage win32-host: done in $((SECONDS - start)) s"
}

# Every C++ file of the tree follows .clang-format; a file that does not is
# a failure (the list of them in build/logs/format.log).
check_format() {
  say "format check of the tree"
  mkdir -p "$logs"
  if git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror >"$logs/format.log" 2>&1; then
    record format 1 0
  else
    echo "files off the format (clang-format -i fixes them): see $logs/format.log" >&2
    grep -o '^[^:]*\.\(cpp\|h\)' "$logs/format.log" | sort -u >&2
    record format 0 1
  fi
}

cmd_test() {
  local start=$SECONDS preset
  { ensure_packages && ensure_npm; } || { echo "0 passed, 1 failed"; exit 1; }
  check_format
  for preset in native asan tsan linux32 win32 fuzz; do
    test_preset "$preset"
    [ "$preset" = native ] && run_package_test
  done
  test_win32_host
  if [ -x build/native/server/qelhost ]; then
    say "page check of examples/site"
    if build/native/server/qelhost check examples/site; then record page-check 1 0; else record page-check 0 1; fi
  fi
  if [ -f tests/browser/run.sh ]; then
    run_browser_tests
  fi
  say "summary ($((SECONDS - start)) s)"
  printf '  %s\n' "${report[@]}"
  echo "$total_passed passed, $total_failed failed"
  [ "$total_failed" -eq 0 ]
}

cmd_serve() {
  ensure_packages || exit 1
  say "building the native module and qelhost"
  configure native || exit 1
  if ninja -C build/native -t targets all 2>/dev/null | grep -q '^qelhost:'; then
    build native qeldb qelhost || exit 1
  else
    build native || exit 1
  fi
  if [ ! -x build/native/server/qelhost ]; then
    say "built build/native/libqeldb.so; the host qelhost is not part of this tree yet"
    exit 0
  fi
  # A Windows module (--module build/win32/qeldb.dll) runs through its bridge
  # under Wine: build the DLL and the bridge, and the Wine prefix beside them.
  if [[ " $* " == *".dll "* ]]; then
    say "building the Windows module and its bridge (win32 preset)"
    configure win32 || exit 1
    build win32 qeldb qelbridge_exe || exit 1
    sh cmake/wine-run.sh "$root/build/win32/wineprefix" "$root/build/win32/qelbridge.exe" >/dev/null 2>&1
  fi
  # A port already taken is said before anything is announced.
  local port=8080 bind=127.0.0.1 i
  for ((i = 1; i <= $#; i++)); do
    case "${!i}" in
      --port) i=$((i + 1)); port=${!i:-$port} ;;
      --bind) i=$((i + 1)); bind=${!i:-$bind} ;;
    esac
  done
  if [ "$port" != 0 ] && (exec 3<>"/dev/tcp/${bind/0.0.0.0/127.0.0.1}/$port") 2>/dev/null; then
    echo "port $port on $bind is in use (another server, or qelhost already running);" \
         "choose another with: ./qel.sh serve --port $((port + 1))" >&2
    exit 1
  fi
  if [ $# -eq 0 ]; then
    say "serving the example site examples/site on http://127.0.0.1:8080/ (Ctrl-C stops it)"
  else
    say "serving the example site examples/site (Ctrl-C stops it)"
  fi
  if [ ! -s examples/site/.qel/admin.passwd ]; then
    say "its administration pages (/admin/, /qel-admin/) need a password: set one with ./qel.sh passwd"
  else
    say "administration pages: user admin, the password set with ./qel.sh passwd"
  fi
  exec build/native/server/qelhost serve examples/site "$@"
}

cmd_passwd() {
  if [ ! -x build/native/server/qelhost ]; then
    ensure_packages || exit 1
    configure native || exit 1
    build native qeldb qelhost || exit 1
  fi
  exec build/native/server/qelhost passwd examples/site
}

case "${1:-}" in
  serve) shift; cmd_serve "$@" ;;
  test) cmd_test ;;
  passwd) cmd_passwd ;;
  deps) ensure_packages && ensure_npm ;;
  *)
    sed -n '3,17p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
