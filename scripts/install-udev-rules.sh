#!/usr/bin/env bash
# Installs udev/70-hxr.rules into the system's udev rules when it is missing
# and reloads udev, so that the maker's hidraw nodes open for the logged-in
# user without root. Nothing to do on the simulated bus (HXR_HID=simulated).
# HXR_UDEV_RULES_DIR names another rules folder (default /etc/udev/rules.d).
set -euo pipefail
cd "$(dirname "$0")/.."

[ "${HXR_HID:-}" = "simulated" ] && exit 0
rules_dir=${HXR_UDEV_RULES_DIR:-/etc/udev/rules.d}
target="$rules_dir/70-hxr.rules"
[ -e "$target" ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "Installing $target"
"${sudo_cmd[@]}" install -D -m 0644 udev/70-hxr.rules "$target"
if command -v udevadm >/dev/null 2>&1; then
  "${sudo_cmd[@]}" udevadm control --reload-rules || echo "udev could not be reloaded: plug the device in again after a restart"
  "${sudo_cmd[@]}" udevadm trigger --subsystem-match=hidraw --action=change || true
fi
