#!/usr/bin/env bash
# Builds the bench programs in Release (build-release/) and prints the benchmark table.
# Everything runs offscreen on this machine; network traffic stays on 127.0.0.1.
#   bash bench/run.sh            full run (6 clients x 10 MB per ingest mode)
#   BENCH_BYTES=2000000 bash bench/run.sh   smaller ingest streams (bytes per client)
#   BENCH_FLOOD_BYTES=50000000 bash bench/run.sh   smaller floods for the RSS rows (default
#                                                  500 MB per shape, which takes a long time)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-release"
logs="$build/bench-logs"
bytes="${BENCH_BYTES:-10000000}"
flood="${BENCH_FLOOD_BYTES:-500000000}"

for tool in cmake ncat; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench >/dev/null

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
bin="$build/bench"
mkdir -p "$logs"
rm -f "$logs"/*.out "$logs"/*.err

# run <name> <program> <args...>: stdout (RESULT lines) to <name>.out, the rest to <name>.err.
# /usr/bin/time adds the whole process's peak RSS and elapsed time to <name>.err.
run() {
  local name="$1"; shift
  echo "bench: $name" >&2
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "process: %e s elapsed, peak RSS %M KiB" "$@" >"$logs/$name.out" 2>"$logs/$name.err"
  else
    "$@" >"$logs/$name.out" 2>"$logs/$name.err"
  fi || { echo "bench: $name failed; see $logs/$name.err" >&2; tail -5 "$logs/$name.err" >&2; exit 1; }
}
val() { awk -v k="$2" '$1 == "RESULT" && $2 == k { print $3 }' "$logs/$1.out" | tail -1; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
verdict() { awk -v v="$1" -v t="$2" -v op="$3" 'BEGIN { if ((op == "le" && v <= t) || (op == "lt" && v < t) || (op == "ge" && v >= t)) print "met"; else print "MISSED" }'; }

run session "$bin/bench_session" 5 3
run cli "$bin/bench_cli" 3
run ingest_text "$bin/bench_ingest" hostbench text "$bytes" "$logs/blocks_text.txt"
run plain_text "$bin/bench_ingest" plain "$logs/blocks_text.txt"
run ingest_hex "$bin/bench_ingest" hostbench hex "$bytes" "$logs/blocks_hex.txt"
run plain_hex "$bin/bench_ingest" plain "$logs/blocks_hex.txt"
run ncat "$bin/bench_ingest" ncat "$bytes"
run growth "$bin/bench_ingest" growth 600
run ingest_text_log "$bin/bench_ingest" hostbench text "$bytes" "$logs/blocks_text_log.txt" log
for shape in lines64 lf binary hex; do
  run "flood_$shape" "$bin/bench_ingest" flood "$shape" "$flood" 10000000
done
run headless "$bin/bench_ingest" headless "$bytes"
run headless_text "$bin/bench_ingest" headless "$bytes" text
run ncatfile "$bin/bench_ingest" ncatfile "$bytes"
run deafecho "$bin/bench_ingest" deafecho 30
run startup "$bin/bench_startup" 9
run station "$bin/bench_station" 300
run line "$bin/bench_line" 3 50

model="$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
mem="$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)"
load="$(cut -d' ' -f1-3 /proc/loadavg)"
mb="$(calc '%.0f' "$bytes * 6 / 1000000")"

login_r="$(val session login_ratio)"
save_r="$(val session save_ratio)"
save_gap="$(val session save_max_gap_ms)"
text_r="$(calc '%.3f' "$(val ingest_text seconds) / $(val plain_text seconds)")"
hex_r="$(calc '%.3f' "$(val ingest_hex seconds) / $(val plain_hex seconds)")"
gap_text="$(val ingest_text max_gap_ms)"
gap_hex="$(val ingest_hex max_gap_ms)"
growth_r="$(val growth ratio)"
wp_r="$(calc '%.3f' "$(val startup wirecfg_paint_ms) / $(val startup bare_paint_ms)")"
wm_r="$(calc '%.3f' "$(val startup wirecfg_peak_rss_mib) / $(val startup bare_peak_rss_mib)")"
hp_r="$(calc '%.3f' "$(val startup hostbench_paint_ms) / $(val startup bare_paint_ms)")"
hm_r="$(calc '%.3f' "$(val startup hostbench_peak_rss_mib) / $(val startup bare_peak_rss_mib)")"
k3_r="$(calc '%.3f' "$(val cli apply_k3_ms) / $(val cli apply_k33_ms)")"
par_r="$(calc '%.3f' "$(val cli parallel8_ms) / $(val cli apply_k33_ms)")"
log_r="$(calc '%.3f' "$(val ingest_text_log seconds) / $(val ingest_text seconds)")"
gap_log="$(val ingest_text_log max_gap_ms)"
headless_r="$(calc '%.3f' "$(val headless seconds) / $(val ncatfile seconds)")"
headless_text_r="$(calc '%.3f' "$(val headless_text seconds) / $(val ncatfile seconds)")"
deaf_r="$(val deafecho ratio)"
flood_mb="$(calc '%.0f' "$flood / 1000000")"
station_r="$(val station attempt_ratio)"
unit_r="$(val line unit_ratio)"
line1_r="$(val line line1_ratio)"
line8_r="$(val line line8_ratio)"

{
  echo "Machine: $(nproc) cores, $model, $mem; load average at the end $load"
  echo "Run: $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'), Release build"
  echo
  echo "| # | Measure | Measured | Reference | Ratio | Target | |"
  echo "|---|---|---|---|---|---|---|"
  echo "| 1 | Login → read-back complete (wirecfg vs dtusim, 38400 baud) | $(calc '%.1f' "$(val session login_ms)") ms | limit $(calc '%.1f' "$(val session login_limit_ms)") ms | $(calc '%.3f' "$login_r") | ≤ 1.05 | $(verdict "$login_r" 1.05 le) |"
  echo "| 2 | Save sequence after import | $(calc '%.1f' "$(val session save_ms)") ms | pauses $(val session save_pauses_ms) ms + wire = $(calc '%.1f' "$(val session save_limit_ms)") ms | $(calc '%.3f' "$save_r") | ≤ 1.05 | $(verdict "$save_r" 1.05 le) |"
  echo "| 2 | … longest event-loop gap during the save | $(calc '%.1f' "$save_gap") ms | | | < 50 ms | $(verdict "$save_gap" 50 lt) |"
  echo "| 3 | hostbench ingest, text mode, 6 × $(calc '%.0f' "$bytes / 1000000") MB | $(calc '%.2f' "$(val ingest_text seconds)") s | bare QPlainTextEdit $(calc '%.2f' "$(val plain_text seconds)") s; ncat -l -k $(calc '%.3f' "$(val ncat seconds)") s | $text_r | ≤ 1.3 | $(verdict "$text_r" 1.3 le) |"
  echo "| 3 | … longest event-loop gap (text) | $(calc '%.1f' "$gap_text") ms | bare edit $(calc '%.1f' "$(val plain_text max_gap_ms)") ms | | < 50 ms | $(verdict "$gap_text" 50 lt) |"
  echo "| 3 | … peak RSS per MB displayed (text) | $(calc '%.2f' "$(val ingest_text peak_rss_mib_per_mb)") MiB/MB | $(calc '%.0f' "$(val ingest_text peak_rss_mib)") MiB for $mb MB | | report | |"
  echo "| 3 | hostbench ingest, hex mode, 6 × $(calc '%.0f' "$bytes / 1000000") MB | $(calc '%.2f' "$(val ingest_hex seconds)") s | bare QPlainTextEdit $(calc '%.2f' "$(val plain_hex seconds)") s; ncat -l -k $(calc '%.3f' "$(val ncat seconds)") s | $hex_r | ≤ 1.3 | $(verdict "$hex_r" 1.3 le) |"
  echo "| 3 | … longest event-loop gap (hex) | $(calc '%.1f' "$gap_hex") ms | bare edit $(calc '%.1f' "$(val plain_hex max_gap_ms)") ms | | < 50 ms | $(verdict "$gap_hex" 50 lt) |"
  echo "| 3 | … peak RSS per MB displayed (hex) | $(calc '%.2f' "$(val ingest_hex peak_rss_mib_per_mb)") MiB/MB | $(calc '%.0f' "$(val ingest_hex peak_rss_mib)") MiB for $mb MB | | report | |"
  echo "| 4 | Append a 1 KB block to the receive area holding 50 MB vs 1 MB | $(calc '%.0f' "$(val growth block_us_50mb)") µs | $(calc '%.0f' "$(val growth block_us_1mb)") µs | $(calc '%.3f' "$growth_r") | ≤ 1.2 | $(verdict "$growth_r" 1.2 le) |"
  echo "| 5 | wirecfg start to first paint | $(calc '%.1f' "$(val startup wirecfg_paint_ms)") ms | bare dialog $(calc '%.1f' "$(val startup bare_paint_ms)") ms | $wp_r | ≤ 1.3 | $(verdict "$wp_r" 1.3 le) |"
  echo "| 5 | wirecfg peak RSS at first paint | $(calc '%.1f' "$(val startup wirecfg_peak_rss_mib)") MiB | bare dialog $(calc '%.1f' "$(val startup bare_peak_rss_mib)") MiB | $wm_r | ≤ 1.3 | $(verdict "$wm_r" 1.3 le) |"
  echo "| 5 | hostbench start to first paint | $(calc '%.1f' "$(val startup hostbench_paint_ms)") ms | bare dialog $(calc '%.1f' "$(val startup bare_paint_ms)") ms | $hp_r | ≤ 1.3 | $(verdict "$hp_r" 1.3 le) |"
  echo "| 5 | hostbench peak RSS at first paint | $(calc '%.1f' "$(val startup hostbench_peak_rss_mib)") MiB | bare dialog $(calc '%.1f' "$(val startup bare_peak_rss_mib)") MiB | $hm_r | ≤ 1.3 | $(verdict "$hm_r" 1.3 le) |"
  for k in 1 5 33; do
    r="$(val cli "apply_k${k}_ratio")"
    echo "| 6 | wirecfg-cli apply, $k of 33 parameters differing (vs dtusim, 38400 baud) | $(calc '%.1f' "$(val cli "apply_k${k}_ms")") ms | limit $(calc '%.1f' "$(val cli "apply_k${k}_limit_ms")") ms | $(calc '%.3f' "$r") | ≤ 1.05 | $(verdict "$r" 1.05 le) |"
  done
  echo "| 6 | … apply with 3 differing vs with 33 | $(calc '%.1f' "$(val cli apply_k3_ms)") ms | $(calc '%.1f' "$(val cli apply_k33_ms)") ms | $k3_r | ≤ 0.333 | $(verdict "$k3_r" 0.3334 le) |"
  echo "| 7 | Eight dtusim devices, eight parallel apply (33 differing) | $(calc '%.1f' "$(val cli parallel8_ms)") ms | one apply $(calc '%.1f' "$(val cli apply_k33_ms)") ms | $par_r | ≤ 1.2 | $(verdict "$par_r" 1.2 le) |"
  for shape in lines64 lf binary hex; do
    r="$(val "flood_$shape" ratio)"
    echo "| 8 | hostbench RSS after $flood_mb MB ÷ after 10 MB, $shape | $(calc '%.1f' "$(val "flood_$shape" rss_end_mib)") MiB | $(calc '%.1f' "$(val "flood_$shape" rss_early_mib)") MiB | $(calc '%.3f' "$r") | ≤ 1.5 | $(verdict "$r" 1.5 le) |"
  done
  echo "| 9 | hostbench ingest, text, 6 × $(calc '%.0f' "$bytes / 1000000") MB, session log on | $(calc '%.2f' "$(val ingest_text_log seconds)") s | log off $(calc '%.2f' "$(val ingest_text seconds)") s | $log_r | ≤ 1.1 | $(verdict "$log_r" 1.1 le) |"
  echo "| 9 | … longest event-loop gap (log on) | $(calc '%.1f' "$gap_log") ms | log off $(calc '%.1f' "$gap_text") ms | | < 50 ms | $(verdict "$gap_log" 50 lt) |"
  echo "| 10 | hostbench --headless --log, 6 × $(calc '%.0f' "$bytes / 1000000") MB | $(calc '%.3f' "$(val headless seconds)") s | ncat -l -k > file $(calc '%.3f' "$(val ncatfile seconds)") s | $headless_r | ≤ 8 | $(verdict "$headless_r" 8 le) |"
  echo "| 11 | hostbench --headless --echo RSS after 30 s of a client that never reads ($(calc '%.0f' "$(val deafecho client_sent_mb)") MB sent) | $(calc '%.1f' "$(val deafecho rss_end_mib)") MiB | before $(calc '%.1f' "$(val deafecho rss_before_mib)") MiB | $(calc '%.3f' "$deaf_r") | ≤ 1.5 | $(verdict "$deaf_r" 1.5 le) |"
  echo "| 12 | Recording one attempt in the station record (start + completion, two durable commits) | $(calc '%.2f' "$(val station attempt_ms)") ms | limit $(calc '%.0f' "$(val station attempt_limit_ms)") ms; the disk's two 4 KiB fdatasync $(calc '%.2f' "$(val station two_syncs_ms)") ms | $(calc '%.3f' "$station_r") | ≤ 1 | $(verdict "$station_r" 1 le) |"
  echo "| 12 | … 95th percentile; one assignment (one transaction) | $(calc '%.2f' "$(val station attempt_p95_ms)") ms; $(calc '%.2f' "$(val station assign_ms)") ms | | | report | |"
  echo "| 13 | One unit through wirecfg-cli station (status, 5 of 33 differing, recorded) vs dtusim | $(calc '%.1f' "$(val line unit_ms)") ms | limit $(calc '%.1f' "$(val line unit_limit_ms)") ms | $(calc '%.3f' "$unit_r") | ≤ 1.05 | $(verdict "$unit_r" 1.05 le) |"
  echo "| 14 | Eight jigs × $(calc '%.0f' "$(val line line1_units) / 8") units, one station process, one record | $(calc '%.1f' "$(val line line1_units_per_min)") units/min ($(calc '%.1f' "$(val line line1_seconds)") s) | 8 × 60 s ÷ one unit = $(calc '%.1f' "$(val line reference_units_per_min)") units/min | $(calc '%.3f' "$line1_r") | ≥ 0.9 | $(verdict "$line1_r" 0.9 ge) |"
  echo "| 14 | … eight station processes sharing the record | $(calc '%.1f' "$(val line line8_units_per_min)") units/min ($(calc '%.1f' "$(val line line8_seconds)") s) | $(calc '%.1f' "$(val line reference_units_per_min)") units/min | $(calc '%.3f' "$line8_r") | ≥ 0.9 | $(verdict "$line8_r" 0.9 ge) |"
  echo "| 18 | hostbench --headless --log --log-format text, 6 × $(calc '%.0f' "$bytes / 1000000") MB | $(calc '%.3f' "$(val headless_text seconds)") s | ncat -l -k > file $(calc '%.3f' "$(val ncatfile seconds)") s | $headless_text_r | ≤ 4 | $(verdict "$headless_text_r" 4 le) |"
  echo
  echo "Details: $logs/*.err (per-run notes) and *.out (RESULT lines)."
} | tee "$logs/table.md"
