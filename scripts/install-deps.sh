#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test wirecfg and hostbench.
# Safe to run again: apt-get only installs what is missing.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libgl1-mesa-dev ccache
  fonts-wqy-microhei
  xvfb xauth imagemagick x11-utils
  ncat socat iproute2
  desktop-file-utils appstream man-db clang-format lintian
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
