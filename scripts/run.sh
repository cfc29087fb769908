#!/usr/bin/env bash
# Installs what the build needs, builds HXR as a release build in its own
# build folder and starts it, passing every argument on (files to open).
# Without the maker's hardware: HXR_HID=simulated scripts/run.sh
# Without a display: xvfb-run scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build ccache pkg-config qt6-base-dev qt6-qpa-plugins libpugixml-dev libudev-dev
          libjpeg62-turbo-dev libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The maker's devices open without root once the udev rule is installed.
scripts/install-udev-rules.sh

build=${HXR_RUN_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHXR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${HXR_JOBS:-$(nproc)}" --target hxr hxr_language_english
exec "$build/hxr" "$@"
