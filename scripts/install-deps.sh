#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test wirecfg and hostbench.
# Safe to run again: apt-get only installs what is missing.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libgl1-mesa-dev ccache
  libsqlite3-dev
  fonts-wqy-microhei
  xvfb xauth imagemagick x11-utils
  ncat socat iproute2
  # The MQTT gateway's client library; the broker (with mosquitto_passwd) for the gateway tests,
  # which start their own on a free port (the system service Debian enables is never used);
  # mosquitto_sub and mosquitto_pub to watch and drive a gateway by hand; openssl makes the
  # tests' certificates.
  libmosquitto-dev mosquitto mosquitto-clients openssl
  # The headless server tells systemd that it is ready and its counts (sd_notify); the package
  # check verifies the service unit and the logrotate snippet it installs.
  libsystemd-dev logrotate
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
