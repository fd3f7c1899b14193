#!/bin/bash
# Builds the fuzz preset and runs every harness at once for a short while.
#   fuzz/run.sh [SECONDS]     (default 30 per harness, all in parallel)
# Exits non-zero when a harness found a crash; the input is kept in
# build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
cmake --preset fuzz -DQEL_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
count=$(ctest --test-dir build/fuzz -N | sed -n 's/^Total Tests: \([0-9]*\)$/\1/p')
if [ "${count:-0}" -eq 0 ]; then
  echo "no fuzz harnesses found in fuzz/"
  exit 0
fi
exec ctest --preset fuzz -j"$count"
