#!/usr/bin/env bash
# hostbench under the full hostile load, on 127.0.0.1 only, stopping by itself:
# 10 000 connect/close and 10 000 connect/reset cycles, more clients than slots, half-closed and
# silent clients, 64 KB and empty datagrams, a 100 MB stream while four clients chat, clients
# that never read, and 3 x 128 KB through the window's hex display (what its
# bounded receive area keeps whole), checked byte for byte. It is the ctest suite
# tst_hostile_load with the full sizes.
#   bash scripts/hostile-load.sh [--asan] [cycles] [stream-MB]
# Prints the bytes checked, VmRSS at the start and the end of the run (after a warm-up), and
# the peak resident size from /usr/bin/time -v. With --asan the AddressSanitizer build
# (build-asan/, as scripts/test.sh --sanitize makes it) runs instead, and LeakSanitizer reports
# any leak at exit. Exits non-zero when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
ASAN=0
if [ "${1:-}" = "--asan" ]; then ASAN=1; shift; fi
export HOSTILE_CYCLES=${1:-10000}
export HOSTILE_STREAM_MB=${2:-100}
export HOSTILE_WINDOW_KB=${HOSTILE_WINDOW_KB:-128}  # per client, through the real window in hex
export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES="qt.qpa.*=false"

if [ "$ASAN" = 1 ]; then
  BUILD=build-asan
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp
  [ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDTU_SANITIZE=ON >/dev/null
else
  BUILD=${HOSTILE_BUILD_DIR:-build-robust}
  [ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --target tst_hostile_load -j "$(nproc)"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "hostile load: $HOSTILE_CYCLES cycles of each kind, a $HOSTILE_STREAM_MB MB stream ($BUILD)"
set +e
/usr/bin/time -v -o "$log.time" "$BUILD/tests/robustness/tst_hostile_load" -maxwarnings 0 2>&1 \
  | grep -v 'QWARN\|propagateSizeHints' | tee "$log"
rc=${PIPESTATUS[0]}
set -e
echo "elapsed (wall): $(grep 'Elapsed (wall' "$log.time" | awk '{print $NF}')," \
     "CPU: $(awk -F': ' '/User time/{u=$2} /System time/{s=$2} END{printf "%.1f s", u+s}' "$log.time")," \
     "max RSS: $(awk -F': ' '/Maximum resident/{print $2}' "$log.time") kB"
rm -f "$log.time"
exit "$rc"
