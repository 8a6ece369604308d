#!/usr/bin/env bash
# Installs what is missing, builds, and starts the demo: a simulated DTU on a
# pseudo-terminal, hostbench listening for it, and wirecfg with COM1 on the simulator.
#   --wirecfg-only   start just wirecfg (real serial ports)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_TARGETS="wirecfg hostbench dtusim" bash scripts/build.sh
BIN=build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting a virtual one (Xvfb :99)." >&2
  Xvfb :99 -screen 0 1280x900x24 >/dev/null 2>&1 &
  export DISPLAY=:99
  sleep 1
fi
if [ "${1:-}" = "--wirecfg-only" ] || [ ! -x "$BIN/tools/dtusim/dtusim" ]; then
  exec "$BIN/wirecfg/wirecfg"
fi
RUN_DIR=$(mktemp -d /tmp/dtu-demo.XXXXXX)
# hostbench listens on the machine's first non-loopback IPv4 address; point the simulated
# device's primary center there (loopback when the machine has no other address).
HOST_IP=$(ip -4 -o addr show scope global 2>/dev/null | awk '{sub(/\/.*/, "", $4); print $4; exit}')
HOST_IP=${HOST_IP:-127.0.0.1}
printf 'PCENTERADDR=%s\nPCENTERPORT=8800\n' "$HOST_IP" > "$RUN_DIR/device.state"
"$BIN/hostbench/hostbench" &
HB=$!
"$BIN/tools/dtusim/dtusim" --link "$RUN_DIR/com1" --state "$RUN_DIR/device.state" >"$RUN_DIR/dtusim.log" 2>&1 &
SIM=$!
trap 'kill $HB $SIM $WC 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$RUN_DIR/com1" ] && break; sleep 0.1; done
WIRECFG_COM1="$RUN_DIR/com1" "$BIN/wirecfg/wirecfg" &
WC=$!
cat <<EOT
Demo running:
  simulated DTU on $(readlink -f "$RUN_DIR/com1") (COM1 in wirecfg; log $RUN_DIR/dtusim.log)
  hostbench: press 启动服务器 to listen on $HOST_IP:8800
  wirecfg:   press 打开串口, then 登录
Press Enter here to hold the simulated device's configuration key; close wirecfg to end.
EOT
if [ -t 0 ]; then
  while kill -0 $WC 2>/dev/null; do
    if read -r -t 1 _; then kill -USR1 $SIM 2>/dev/null || true; fi
  done
else
  wait $WC
fi
