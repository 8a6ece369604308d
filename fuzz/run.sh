#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a given time.
#   bash fuzz/run.sh [--cpu] [seconds-per-target] [target ...]
# Default: 60 s of wall time for every target. With --cpu the seconds are CPU seconds (user +
# system) of the fuzzing process: it is stopped once it has used them, however busy the machine. Targets: reply_dispatcher readback_parser ini_reader
# import_settings hostbench_data dtusim_commands units_table (with or without the fuzz_ prefix).
# The grown corpus goes to fuzz/corpus-run/<target>/ (seeded from fuzz/seeds/<target>/), crash,
# hang and leak inputs and the logs to fuzz/out/<target>/, the summary to fuzz/out/summary-<time>.txt. Each run is one process at nice 10. The summary
# gives wall and CPU seconds (user + system, from /usr/bin/time) and the executions per target;
# the script exits non-zero when any target left a crash, timeout, leak or out-of-memory input.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
CPU_BUDGET=0
if [ "${1:-}" = "--cpu" ]; then CPU_BUDGET=1; shift; fi
SECONDS_PER_TARGET=${1:-60}
shift || true
ALL=(reply_dispatcher readback_parser ini_reader import_settings hostbench_data dtusim_commands units_table)
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=("${ALL[@]}")

BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
CXX=${FUZZ_CXX:-$(command -v clang++ || command -v clang++-14)}
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CXX=$CXX cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDTU_FUZZ=ON >/dev/null
fi
nice -n 10 cmake --build "$BUILD" --target fuzz_targets -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_LOGGING_RULES="*.debug=false"
mkdir -p fuzz/out fuzz/corpus-run
failed=0
summary=fuzz/out/summary-$(date +%Y%m%d-%H%M%S).txt
printf '%-18s %8s %8s %12s %s\n' target wall_s cpu_s execs findings > "$summary"
for t in "${TARGETS[@]}"; do
  t=${t#fuzz_}
  bin="$BUILD/fuzz/fuzz_$t"
  [ -x "$bin" ] || { echo "no such fuzz target: $t" >&2; exit 2; }
  corpus="fuzz/corpus-run/$t"
  out="fuzz/out/$t"
  mkdir -p "$corpus" "$out"
  dict=()
  case $t in reply_dispatcher|readback_parser|dtusim_commands) dict=(-dict=fuzz/dicts/replies.dict) ;; esac
  echo "== fuzz_$t for ${SECONDS_PER_TARGET}s"
  start=$(date +%s)
  set +e
  limit=$SECONDS_PER_TARGET
  [ "$CPU_BUDGET" = 1 ] && limit=$((SECONDS_PER_TARGET * 50))  # the CPU watch below ends it
  /usr/bin/time -f '%U %S' -o "$out/time.txt" nice -n 10 "$bin" "$corpus" "fuzz/seeds/$t" \
      "${dict[@]}" -max_total_time="$limit" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$out/" -print_final_stats=1 > "$out/log.txt" 2>&1 &
  timer=$!
  if [ "$CPU_BUDGET" = 1 ]; then
    ticks=$(getconf CLK_TCK)
    while kill -0 "$timer" 2>/dev/null; do
      sleep 5
      fuzzer=$(pgrep -P "$timer" | head -1) || true
      [ -n "$fuzzer" ] || continue
      used=$(awk '{print $14 + $15}' "/proc/$fuzzer/stat" 2>/dev/null || echo 0)
      if [ "$used" -ge $((SECONDS_PER_TARGET * ticks)) ]; then
        kill -INT "$fuzzer"  # libFuzzer stops cleanly and prints its final statistics
        break
      fi
    done
  fi
  wait "$timer"
  rc=$?
  [ "$rc" -eq 72 ] && [ "$CPU_BUDGET" = 1 ] && rc=0  # 72: libFuzzer's exit after the interrupt
  set -e
  wall=$(( $(date +%s) - start ))
  cpu=$(tail -1 "$out/time.txt" | awk '{printf "%.0f", $1 + $2}' 2>/dev/null || echo "?")
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/log.txt" | awk '{print $2}' | tail -1)
  findings=$(find "$out" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'oom-*' \) | wc -l)
  printf '%-18s %8s %8s %12s %s\n' "$t" "$wall" "$cpu" "${execs:-?}" "$findings" | tee -a "$summary"
  echo "$(date +%F-%T) $t $cpu ${execs:-?} $findings" >> fuzz/out/ledger.txt
  if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
    echo "   fuzz_$t stopped with status $rc; see $out/log.txt" >&2
    failed=1
  fi
done
cat "$summary"
exit $failed
