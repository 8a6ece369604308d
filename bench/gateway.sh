#!/usr/bin/env bash
# The gateway's benchmark rows, against the built `hostbench --headless --mqtt` and a mosquitto
# of its own (a free port of 127.0.0.1, configuration in a temporary folder):
#   uplink:    bench_dtu_swarm tcp  -> hostbench --headless --mqtt -> mosquitto -> bench_mqtt_sink
#   reference: bench_dtu_swarm mqtt ------------------------------> mosquitto -> bench_mqtt_sink
#   downlink:  bench_mqtt_sink -> mosquitto -> hostbench -> the devices (during the uplink run)
#   memory:    hostbench's RSS with IDLE_SMALL and then IDLE_LARGE registered, idle devices
# Figures are whole-process: CPU time (user + system) and VmRSS from /proc.
#   bash bench/gateway.sh
#   DEVICES=50 RUN_SECONDS=10 IDLE_LARGE=1000 bash bench/gateway.sh   a short run
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
devices="${DEVICES:-2000}"
seconds="${RUN_SECONDS:-60}"
interval="${INTERVAL_MS:-2000}"
down="${DOWN_MESSAGES:-1000}"
idle_small="${IDLE_SMALL:-100}"
idle_large="${IDLE_LARGE:-10000}"

for tool in cmake mosquitto ss; do
  command -v "$tool" >/dev/null || { echo "bench/gateway: $tool is missing" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_gateway >/dev/null
bin="$build/bench"
hostbench="$build/hostbench/hostbench"

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A port nothing listens on, from the unprivileged range below the kernel's ephemeral ports.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 10000))
    ss -ltnH "sport = :$port" | grep -q . || { echo "$port"; return; }
  done
}
wait_listen() {
  for _ in $(seq 200); do
    ss -ltnH "sport = :$1" | grep -q . && return 0
    sleep 0.05
  done
  echo "bench/gateway: nothing listens on port $1" >&2
  return 1
}
wait_line() {  # wait_line FILE TEXT
  for _ in $(seq 200); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "bench/gateway: no \"$2\" in $1" >&2
  return 1
}
# wait_established PORT N: until N connections to the local PORT are established (at most 120 s)
wait_established() {
  for _ in $(seq 1200); do
    [ "$(ss -tnH state established "sport = :$1" | wc -l)" -ge "$2" ] && return 0
    sleep 0.1
  done
  echo "bench/gateway: fewer than $2 connections on port $1" >&2
  return 1
}
val() { awk -v k="$2" '$1 == "RESULT" && $2 == k { print $3 }' "$work/$1" | tail -1; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
verdict() { awk -v v="$1" -v t="$2" -v op="$3" 'BEGIN { if ((op == "le" && v <= t) || (op == "lt" && v < t) || (op == "eq" && v == t)) print "met"; else print "MISSED" }'; }
cpu_ms() {  # user + system time of a process, in ms
  awk -v hz="$(getconf CLK_TCK)" '{ print int(($14 + $15) * 1000 / hz) }' "/proc/$1/stat"
}
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

broker_port="$(free_port)"
{
  [ "$(id -u)" -eq 0 ] && echo "user root"
  echo "listener $broker_port 127.0.0.1"
  echo "allow_anonymous true"
  echo "max_queued_messages 1000000"
  # Without it the broker's writes to each client wait for Nagle's algorithm, which puts tens
  # of milliseconds into the latency of bursts (the downlink blocks above all).
  echo "set_tcp_nodelay true"
} >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/broker.log" 2>&1 &
broker=$!
pids+=("$broker")
wait_listen "$broker_port"

# start_gateway NAME MAX_CLIENTS: hostbench --headless as the gateway; sets gateway and
# gateway_port.
start_gateway() {
  gateway_port="$(free_port)"
  "$hostbench" --headless --tcp --port "$gateway_port" --max-clients "$2" --quiet \
    --mqtt "mqtt://127.0.0.1:$broker_port" --topic-prefix dtu >"$work/$1.out" 2>"$work/$1.err" &
  gateway=$!
  pids+=("$gateway")
  wait_listen "$gateway_port"
  wait_line "$work/$1.err" "connected to the broker"
}

echo "bench/gateway: gateway path, $devices devices, ${seconds} s, $down downlink messages" >&2
"$bin/bench_mqtt_sink" 127.0.0.1 "$broker_port" --idle-s 3 --max-s $((seconds + 120)) \
  --down "$down" --down-devices "$down" --down-interval-ms 1 >"$work/sink_gw.out" 2>"$work/sink_gw.err" &
sink=$!
pids+=("$sink")
wait_line "$work/sink_gw.err" subscribed
start_gateway gw $((devices + 100))
broker_cpu_before="$(cpu_ms "$broker")"
gateway_cpu_before="$(cpu_ms "$gateway")"
"$bin/bench_dtu_swarm" tcp 127.0.0.1 "$gateway_port" --devices "$devices" --interval-ms "$interval" \
  --duration-s "$seconds" --drain-s 3 >"$work/swarm_gw.out" 2>"$work/swarm_gw.err"
wait "$sink"
broker_cpu_gw=$(($(cpu_ms "$broker") - broker_cpu_before))
gateway_cpu=$(($(cpu_ms "$gateway") - gateway_cpu_before))
kill -TERM "$gateway"
wait "$gateway" || true

echo "bench/gateway: reference path" >&2
"$bin/bench_mqtt_sink" 127.0.0.1 "$broker_port" --idle-s 3 --max-s $((seconds + 120)) \
  >"$work/sink_ref.out" 2>"$work/sink_ref.err" &
sink=$!
pids+=("$sink")
wait_line "$work/sink_ref.err" subscribed
broker_cpu_before="$(cpu_ms "$broker")"
"$bin/bench_dtu_swarm" mqtt 127.0.0.1 "$broker_port" --devices "$devices" --interval-ms "$interval" \
  --duration-s "$seconds" --drain-s 3 >"$work/swarm_ref.out" 2>"$work/swarm_ref.err"
wait "$sink"
broker_cpu_ref=$(($(cpu_ms "$broker") - broker_cpu_before))

echo "bench/gateway: memory, $idle_small then $idle_large idle devices" >&2
start_gateway idle $((idle_large + 100))
rss_start="$(rss_kib "$gateway")"
# Devices that send their registration packet and then nothing for the rest of the run.
"$bin/bench_dtu_swarm" tcp 127.0.0.1 "$gateway_port" --devices "$idle_small" --interval-ms 3600000 \
  --duration-s 600 >"$work/swarm_idle_small.out" 2>"$work/swarm_idle_small.err" &
pids+=($!)
wait_established "$gateway_port" "$idle_small"
sleep 3
rss_small="$(rss_kib "$gateway")"
"$bin/bench_dtu_swarm" tcp 127.0.0.1 "$gateway_port" --devices $((idle_large - idle_small)) \
  --interval-ms 3600000 --duration-s 600 >"$work/swarm_idle_large.out" 2>"$work/swarm_idle_large.err" &
pids+=($!)
wait_established "$gateway_port" "$idle_large"
sleep 5
rss_large="$(rss_kib "$gateway")"
kill -TERM "$gateway"
wait "$gateway" || true

sent_gw="$(val swarm_gw.out blocks_sent)"
got_gw="$(val sink_gw.out distinct)"
sent_ref="$(val swarm_ref.out blocks_sent)"
got_ref="$(val sink_ref.out distinct)"
p99_gw="$(val sink_gw.out up_p99_us)"
p99_ref="$(val sink_ref.out up_p99_us)"
down_p99="$(val swarm_gw.out down_p99_us)"
latency_r="$(calc '%.2f' "$p99_gw / $p99_ref")"
cpu_r="$(calc '%.2f' "$gateway_cpu / $broker_cpu_gw")"
down_r="$(calc '%.2f' "$down_p99 / $p99_gw")"
per_device="$(calc '%.2f' "($rss_large - $rss_small) / ($idle_large - $idle_small)")"
model="$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"

echo "Machine: $(nproc) cores, $model; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Run: $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$root" rev-parse --short HEAD), $devices devices, one ${interval} ms block each for ${seconds} s"
echo
echo "| # | Measure | Measured | Reference | Ratio | Target | |"
echo "|---|---|---|---|---|---|---|"
echo "| 15 | Blocks lost, device → hostbench gateway → mosquitto → subscriber | $((sent_gw - got_gw)) of $sent_gw ($(val sink_gw.out duplicates) duplicates, $(val swarm_gw.out disconnects) disconnects) | straight to the broker: $((sent_ref - got_ref)) of $sent_ref | | 0 | $(verdict $((sent_gw - got_gw)) 0 eq) |"
echo "| 15 | … p99 latency device → subscriber (p50) | $(calc '%.1f' "$p99_gw / 1000") ms ($(calc '%.1f' "$(val sink_gw.out up_p50_us) / 1000") ms) | straight to the broker $(calc '%.1f' "$p99_ref / 1000") ms ($(calc '%.1f' "$(val sink_ref.out up_p50_us) / 1000") ms) | $latency_r | ≤ 3 | $(verdict "$latency_r" 3 le) |"
echo "| 15 | … CPU time of the gateway process during the run | $gateway_cpu ms | the broker's $broker_cpu_gw ms (straight: $broker_cpu_ref ms) | $cpu_r | ≤ 1 | $(verdict "$cpu_r" 1 le) |"
echo "| 16 | Downlink, $(val sink_gw.out down_sent) messages to $down devices: p99 publish → device (p50) | $(calc '%.1f' "$down_p99 / 1000") ms ($(calc '%.1f' "$(val swarm_gw.out down_p50_us) / 1000") ms); $(val swarm_gw.out down_blocks) received | uplink p99 $(calc '%.1f' "$p99_gw / 1000") ms | $down_r | ≤ 3 | $(verdict "$down_r" 3 le) |"
echo "| 17 | hostbench gateway RSS, $idle_large idle registered devices vs $idle_small: KiB per device | $per_device KiB | $(calc '%.1f' "$rss_large / 1024") MiB vs $(calc '%.1f' "$rss_small / 1024") MiB (at start $(calc '%.1f' "$rss_start / 1024") MiB) | | ≤ 8 KiB | $(verdict "$per_device" 8 le) |"
[ "$sent_gw" = "$got_gw" ] && [ "$sent_ref" = "$got_ref" ] || { echo "bench/gateway: blocks were lost" >&2; exit 1; }
