#!/usr/bin/env bash
# Smoke run of the gateway's bench tools, on a mosquitto of its own (a free port of 127.0.0.1,
# configuration in a temporary folder). Two paths side by side in one run:
#   gateway:   bench_dtu_swarm tcp  -> bench_gateway_host -> mosquitto -> bench_mqtt_sink
#   reference: bench_dtu_swarm mqtt ---------------------> mosquitto -> bench_mqtt_sink
# then downlink blocks from the subscriber through the gateway to the devices. It checks that
# the tools work together and prints their figures; the benchmark rows (2 000 devices, 60 s,
# against the headless server) come when the headless server serves the gateway.
#   DEVICES=50 RUN_SECONDS=10 INTERVAL_MS=2000 bash bench/gateway-smoke.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"
devices="${DEVICES:-50}"
seconds="${RUN_SECONDS:-10}"
interval="${INTERVAL_MS:-2000}"

for tool in cmake mosquitto ss; do
  command -v "$tool" >/dev/null || { echo "gateway-smoke: $tool is missing" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_gateway >/dev/null
bin="$build/bench"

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
  for _ in $(seq 100); do
    ss -ltnH "sport = :$1" | grep -q . && return 0
    sleep 0.05
  done
  echo "gateway-smoke: nothing listens on port $1" >&2
  return 1
}
wait_line() {  # wait_line FILE TEXT
  for _ in $(seq 200); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "gateway-smoke: no \"$2\" in $1" >&2
  return 1
}
val() { awk -v k="$2" '$1 == "RESULT" && $2 == k { print $3 }' "$work/$1" | tail -1; }
cpu_ms() {  # user + system time of a process, in ms
  awk -v hz="$(getconf CLK_TCK)" '{ print int(($14 + $15) * 1000 / hz) }' "/proc/$1/stat"
}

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

expected=$((devices * ((seconds * 1000 + interval - 1) / interval)))

echo "gateway-smoke: gateway path, $devices devices, ${seconds} s" >&2
"$bin/bench_mqtt_sink" 127.0.0.1 "$broker_port" --idle-s 3 --max-s $((seconds + 120)) \
  --down "$devices" --down-devices "$devices" --down-interval-ms 1 >"$work/sink_gw.out" 2>"$work/sink_gw.err" &
sink=$!
pids+=("$sink")
wait_line "$work/sink_gw.err" subscribed
host_port="$(free_port)"
"$bin/bench_gateway_host" "$host_port" "mqtt://127.0.0.1:$broker_port" >"$work/host.out" 2>"$work/host.err" &
host=$!
pids+=("$host")
wait_listen "$host_port"
broker_cpu_before="$(cpu_ms "$broker")"
"$bin/bench_dtu_swarm" tcp 127.0.0.1 "$host_port" --devices "$devices" --interval-ms "$interval" \
  --duration-s "$seconds" --drain-s 3 >"$work/swarm_gw.out" 2>"$work/swarm_gw.err"
wait "$sink"
broker_cpu_gw=$(($(cpu_ms "$broker") - broker_cpu_before))
kill -TERM "$host"
wait "$host" || true

echo "gateway-smoke: reference path" >&2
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

sent_gw="$(val swarm_gw.out blocks_sent)"
got_gw="$(val sink_gw.out distinct)"
sent_ref="$(val swarm_ref.out blocks_sent)"
got_ref="$(val sink_ref.out distinct)"
echo "Gateway bench tools, smoke run: $devices devices, one ${interval} ms block each for ${seconds} s (about $expected blocks)"
echo
echo "| Path | Sent | Received | Lost | Duplicates | p50 | p99 | Disconnects |"
echo "|---|---|---|---|---|---|---|---|"
echo "| device → gateway → broker → subscriber | $sent_gw | $got_gw | $((sent_gw - got_gw)) | $(val sink_gw.out duplicates) | $(val sink_gw.out up_p50_us) µs | $(val sink_gw.out up_p99_us) µs | $(val swarm_gw.out disconnects) |"
echo "| device → broker → subscriber (reference) | $sent_ref | $got_ref | $((sent_ref - got_ref)) | $(val sink_ref.out duplicates) | $(val sink_ref.out up_p50_us) µs | $(val sink_ref.out up_p99_us) µs | $(val swarm_ref.out disconnects) |"
echo
echo "Downlink: $(val sink_gw.out down_sent) sent, $(val swarm_gw.out down_blocks) received by the devices, p50 $(val swarm_gw.out down_p50_us) µs, p99 $(val swarm_gw.out down_p99_us) µs"
echo "CPU during the gateway path: gateway host $(val host.out cpu_ms) ms (whole run), broker ${broker_cpu_gw} ms; reference path: broker ${broker_cpu_ref} ms"
[ "$sent_gw" = "$got_gw" ] && [ "$sent_ref" = "$got_ref" ] || { echo "gateway-smoke: blocks were lost" >&2; exit 1; }
