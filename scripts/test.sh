#!/usr/bin/env bash
# Installs what the build needs, builds HXR with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test, then runs each fuzz target
# (fuzz/, built with clang) for about 10 s on its seeds.
#
#   scripts/test.sh          the above
#   scripts/test.sh --tsan   instead: a ThreadSanitizer build (build-tsan) and
#                            the threaded suites (core, hardware, simulator,
#                            fuel module, views, shell); scripts/tsan.supp lists the
#                            reports inside Qt's own threads that are not ours
set -euo pipefail
cd "$(dirname "$0")/.."

tsan=0
if [ "${1:-}" = "--tsan" ]; then
  tsan=1
fi

packages=(g++ cmake ninja-build ccache pkg-config qt6-base-dev libpugixml-dev libudev-dev
          libjpeg62-turbo-dev libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
          clang libclang-rt-14-dev poppler-utils
          xvfb xdotool x11-apps x11-utils openbox mold umockdev libumockdev-dev)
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

jobs=${HXR_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen

if [ $tsan -eq 1 ]; then
  build=${HXR_TSAN_BUILD_DIR:-build-tsan}
  suites=(hxr_core_tests hxr_hardware_tests hxr_simulator_tests hxr_fuelmodule_tests hxr_views_tests hxr_shell_tests)
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DHXR_TSAN=ON
  cmake --build "$build" -j "$jobs" --target "${suites[@]}" hxr_language_english
  export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp:halt_on_error=0:exitcode=66:second_deadlock_stack=1"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -L "^($(IFS='|'; echo "${suites[*]}"))\$"
  exit 0
fi

build=${HXR_BUILD_DIR:-build-test}
# Line tables are all a sanitizer's report needs; full debug information
# would make the build folder several times larger and every link slower.
# mold links the large test executables in a fraction of ld's time, and
# position-dependent test executables carry none of the millions of
# load-time relocations of the sanitizers' data, which every one of the
# two thousand test processes would otherwise apply at its start.
# Without read-only relocations: this mold (1.10) can start that region in
# the unmapped page below the data when a thread-local variable lands right
# at a page's end, and the loader then refuses the executable ("cannot apply
# additional memory protection after relocation"), depending only on sizes.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
  -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=mold -no-pie -Wl,-z,norelro" -DCMAKE_SHARED_LINKER_FLAGS="-fuse-ld=mold" \
  -DHXR_SANITIZE=ON -DHXR_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Most test time is spent waiting on simulated devices, timers and the real
# program's start, not on the processor, so twice as many tests as cores run
# side by side (at least four).
test_jobs=${HXR_TEST_JOBS:-$(( jobs * 2 > 4 ? jobs * 2 : 4 ))}
ctest --test-dir "$build" --output-on-failure -j "$test_jobs"

# Every reader of outside input on its seeds and a few thousand mutations,
# built unoptimized: for ten seconds a target the build's time counts more
# than the runs' speed.
HXR_JOBS=$jobs HXR_FUZZ_JOBS=$jobs HXR_FUZZ_OPT=-O0 scripts/fuzz.sh 10
