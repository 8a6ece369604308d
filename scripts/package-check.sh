#!/usr/bin/env bash
# Builds the Debian package, checks it against Debian policy with lintian (any error or warning
# fails), installs it with apt-get as a user would, checks what it installed (every program's
# --version, the desktop entries and AppStream metainfo through their validators, the man
# pages, each window starting from its desktop entry's command, and refusing to start without a
# display) and removes it again. Needs root (apt-get). Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export BUILD_DIR=${BUILD_DIR:-build}
bash scripts/build.sh
rm -f "$BUILD_DIR"/gprs-dtu-tools_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
deb=$(ls "$BUILD_DIR"/gprs-dtu-tools_*.deb)
echo "package: $deb"
dpkg-deb -f "$deb" Depends
# Errors and warnings fail the check; informational tags are shown.
lintian --display-info --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2)
echo "lintian: no errors or warnings"

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
cleanup() { $SUDO apt-get remove -y -qq gprs-dtu-tools >/dev/null 2>&1 || true; }
trap cleanup EXIT
$SUDO apt-get install -y -qq "$(readlink -f "$deb")" >/dev/null

version=$(dpkg-deb -f "$deb" Version)
for program in wirecfg hostbench wirecfg-cli dtusim; do
  [ -x "/usr/bin/$program" ] || { [ "$program" = wirecfg-cli ] && continue; echo "missing /usr/bin/$program"; exit 1; }
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "/usr/bin/$program" --version)
  echo "$out"
  [ "$out" = "$program $version" ] || { echo "unexpected --version of $program: $out"; exit 1; }
done
desktop-file-validate /usr/share/applications/com.tolvane.wirecfg.desktop /usr/share/applications/com.tolvane.hostbench.desktop
appstreamcli validate --no-net /usr/share/metainfo/com.tolvane.wirecfg.metainfo.xml /usr/share/metainfo/com.tolvane.hostbench.metainfo.xml
for page in /usr/share/man/man1/{wirecfg,hostbench,dtusim,wirecfg-cli}.1.gz; do
  [ -f "$page" ] || { echo "missing man page $page"; exit 1; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
  echo "man page ok: $page"
done
for id in wirecfg hostbench; do
  for f in /usr/share/icons/hicolor/{scalable/apps/com.tolvane.$id.svg,48x48/apps/com.tolvane.$id.png,256x256/apps/com.tolvane.$id.png}; do
    [ -f "$f" ] || { echo "missing icon $f"; exit 1; }
  done
  # The entry's command starts the window (offscreen here); still running after 3 s means it came up.
  exec_line=$(sed -n 's/^Exec=//p' "/usr/share/applications/com.tolvane.$id.desktop")
  set +e
  QT_QPA_PLATFORM=offscreen timeout 3 $exec_line >/dev/null 2>&1
  rc=$?
  set -e
  [ "$rc" = 124 ] || { echo "$exec_line ended with $rc instead of showing its window"; exit 1; }
  echo "desktop entry starts: $exec_line"
done
# Without a display a window program says so in one line and exits 1 (not an abort in Qt).
for program in wirecfg hostbench; do
  set +e
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "/usr/bin/$program" 2>&1 >/dev/null)
  rc=$?
  set -e
  [ "$rc" = 1 ] && [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || { echo "$program without a display: exit $rc: $err"; exit 1; }
  echo "without a display: $err"
done
[ -f /usr/share/doc/gprs-dtu-tools/copyright ] && [ -f /usr/share/doc/gprs-dtu-tools/changelog.gz ] \
  || { echo "missing copyright or changelog"; exit 1; }
[ -f /usr/lib/udev/rules.d/70-dtu-serial-adapters.rules ] && echo "udev rule installed"

# The gateway service: its unit as systemd reads it, its user, its conffiles, its log
# rotation, and the options of gateway.conf accepted by the program run as that user.
unit=/usr/lib/systemd/system/hostbench-gateway.service
systemd-analyze verify "$unit"
echo "systemd-analyze verify: $unit"
getent passwd _hostbench >/dev/null || { echo "no system user _hostbench"; exit 1; }
conffiles=$(dpkg-query -W -f='${Conffiles}' gprs-dtu-tools)
for f in /etc/hostbench/gateway.conf /etc/logrotate.d/hostbench-gateway; do
  grep -q "^ $f " <<<"$conffiles" || { echo "$f is not a conffile"; exit 1; }
done
logrotate --debug /etc/logrotate.d/hostbench-gateway >/dev/null 2>&1 \
  || { logrotate --debug /etc/logrotate.d/hostbench-gateway; exit 1; }
echo "logrotate snippet ok"
# Still running after 3 s means it started: a broker that is not there is waited for.
trial=$(mktemp -d)
chown _hostbench:_hostbench "$trial"
options=$(. /etc/hostbench/gateway.conf && printf '%s' "$GATEWAY_OPTIONS")
options=${options/\/var\/log\/hostbench\/gateway.log/$trial/gateway.log}
options=${options/--port 8800/--port 18800}
set +e
# shellcheck disable=SC2086 # the options are words, as systemd splits $GATEWAY_OPTIONS
runuser -u _hostbench -- timeout 3 /usr/bin/hostbench --headless $options 2>"$trial/err"
rc=$?
set -e
[ "$rc" = 124 ] && [ -s "$trial/gateway.log" ] || { echo "gateway.conf's options: exit $rc: $(cat "$trial/err")"; exit 1; }
rm -rf "$trial"
echo "gateway.conf's options start the gateway"
echo "package check passed"
