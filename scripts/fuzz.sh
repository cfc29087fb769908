#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, build folder build-fuzz), writes their seeds with
# the seed tool and runs every target for the given seconds each (default
# 60). Fails on a crash, a leak, an input taking over 5 s or a target using
# over 2 GB. New inputs the fuzzer finds stay in build-fuzz/corpus/<target>;
# a failing input is kept as build-fuzz/artifacts/<target>/crash-*.
#
#   scripts/fuzz.sh [seconds] [target...]
# HXR_FUZZ_JOBS targets run side by side (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true

packages=(clang libclang-rt-14-dev cmake ninja-build ccache pkg-config qt6-base-dev libpugixml-dev libudev-dev
          libjpeg62-turbo-dev zlib1g-dev mold)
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

build=${HXR_FUZZ_BUILD_DIR:-build-fuzz}
# Optimized a little for a long fuzzing run; the test command's short smoke
# asks for -O0 (HXR_FUZZ_OPT), which compiles a third quicker. Linked
# without read-only relocations for the reason scripts/test.sh gives.
opt=${HXR_FUZZ_OPT:--O1}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="$opt -g1" \
  -DCMAKE_CXX_FLAGS_DEBUG="$opt -g1" -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=mold -no-pie -Wl,-z,norelro" -DHXR_FUZZ=ON -DHXR_BUILD_TESTS=OFF -DHXR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${HXR_JOBS:-$(nproc)}" --target hxr_fuzz

fuzz_dir=$build/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$fuzz_dir"/fuzz_*; do
    [ -f "$t" ] && [ -x "$t" ] && targets+=("$(basename "$t" | sed 's/^fuzz_//')")
  done
fi

seeds=$build/seeds
rm -rf "$seeds"
"$fuzz_dir/hxr_fuzz_seeds" "$seeds"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local t=$1 corpus=$build/corpus/$1 artifacts=$build/artifacts/$1 log=$build/logs/$1.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  local seed_dir=$seeds/$t
  [ -d "$seed_dir" ] || seed_dir=
  if "$fuzz_dir/fuzz_$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=262144 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" $seed_dir >"$log" 2>&1; then
    echo "fuzz_$t: ok, $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds} s"
  else
    echo "fuzz_$t: FAILED (log $log)"
    grep -m1 -E 'ERROR|SUMMARY|Timeout|out-of-memory|deadly signal' "$log" || true
    return 1
  fi
}

jobs=${HXR_FUZZ_JOBS:-1}
failed=0
pids=()
names=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for p in "${pids[@]}"; do
  wait "$p" || failed=1
done
exit $failed
