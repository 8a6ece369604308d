#!/usr/bin/env bash
# Installs what is missing, builds, and starts the demo: a simulated DTU on a
# pseudo-terminal, hostbench listening for it, and wirecfg with COM1 on the simulator.
#   --wirecfg-only   start just wirecfg (real serial ports)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BIN=build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting a virtual one (Xvfb :99)." >&2
  Xvfb :99 -screen 0 1280x900x24 >/dev/null 2>&1 &
  export DISPLAY=:99
  sleep 1
fi
if [ "${1:-}" = "--wirecfg-only" ] || [ ! -x "$BIN/tools/dtusim/dtusim" ]; then
  exec "$BIN/wirecfg/ui/wirecfg"
fi
RUN_DIR=$(mktemp -d /tmp/dtu-demo.XXXXXX)
"$BIN/hostbench/hostbench" &
HB=$!
"$BIN/tools/dtusim/dtusim" --link "$RUN_DIR/com1" --state "$RUN_DIR/device.state" >"$RUN_DIR/dtusim.log" 2>&1 &
SIM=$!
trap 'kill $HB $SIM 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$RUN_DIR/com1" ] && break; sleep 0.1; done
echo "Simulated DTU on $(readlink -f "$RUN_DIR/com1") (log: $RUN_DIR/dtusim.log)"
WIRECFG_COM1="$RUN_DIR/com1" "$BIN/wirecfg/ui/wirecfg"
