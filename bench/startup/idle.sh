#!/usr/bin/env bash
# idle.sh <build-dir> [pairs] [seconds] [hxr]: the program idle on the
# simulated bus, beside a bare Qt window idle (hxr_startup_bare idle) in the
# same run. Each pair starts both on fresh folders, waits until the program's
# start-up (device scan included) is over and both have settled, then reads
# /proc over the given seconds (default 30): the share of one core (user +
# system time) and the threads' wake-ups (voluntary + involuntary context
# switches of every thread there at the end; one started meanwhile counts
# from its start, one that ended is not counted). Prints one line a pair and
# the medians; with "threads" in HXR_IDLE_DETAIL also each thread of the
# program with its wake-ups.
# HXR_IDLE_BUS chooses what the program has to do:
#   first  (default) a first start: the first-start views, every simulated
#          device plugged and the default dyno channels on
#   off    every simulated device plugged, every channel switched off (a
#          first start is run and ended before, and its saved channel choice
#          rewritten by "hxr_startup_bench quiet"); the channels the dyno
#          modules always read (engine speed, air temperature, correction
#          factor, drum temperatures) are still read
#   fuel   as "off", with the dyno's gateway taken off the bus once the
#          program has found it (HXR_SIM_UNPLUG=gateway:0): the fuel-injection
#          controller alone
#   empty  the simulated bus without devices: no fuel device
#          (HXR_SIM_FUEL=none) and the gateway taken off as for "fuel"
set -euo pipefail
build=$1; pairs=${2:-5}; seconds=${3:-30}; hxr=${4:-$build/hxr}
bare=$build/bench/hxr_startup_bare
hz=$(getconf CLK_TCK)
bus=${HXR_IDLE_BUS:-first}
export QT_QPA_PLATFORM=offscreen HXR_HID=simulated
case $bus in
  first|off) ;;
  fuel) export HXR_SIM_UNPLUG=gateway:0 ;;
  empty) export HXR_SIM_UNPLUG=gateway:0 HXR_SIM_FUEL=none ;;
  *) echo "HXR_IDLE_BUS: first, off, fuel or empty" >&2; exit 2 ;;
esac
bench=$build/bench/hxr_startup_bench

switches() { # pid -> "tid count" per thread
  for t in /proc/$1/task/*; do
    awk -v t="${t##*/}" '/^(non)?voluntary_ctxt_switches/{s+=$2} END{print t, s}' "$t/status" 2>/dev/null || true
  done
}
ticks() { awk '{print $14 + $15}' /proc/$1/stat; }
names() { # pid -> "tid name" (the thread's comm)
  for t in /proc/$1/task/*; do echo "${t##*/} $(cat "$t/comm" 2>/dev/null)"; done
}
# measure pid file: prints "cpu% wakeups/s", each thread's wake-ups into file
measure() {
  local pid=$1 detail=$2 s0 s1 c0 c1
  s0=$(switches "$pid"); c0=$(ticks "$pid")
  sleep "$seconds"
  s1=$(switches "$pid"); c1=$(ticks "$pid")
  join -a 2 <(echo "$s0" | sort) <(echo "$s1" | sort) |
    awk -v s="$seconds" 'NF==3{d=$3-$2} NF==2{d=$2} {print $1, d/s}' > "$detail"
  awk -v c0="$c0" -v c1="$c1" -v hz="$hz" -v s="$seconds" '{w+=$2} END{printf "%.2f %.0f\n", (c1-c0)/hz/s*100, w}' "$detail"
}

root=$(mktemp -d /tmp/hxr-idle-XXXXXX)
trap 'rm -rf "$root"' EXIT
results=()
for i in $(seq 1 "$pairs"); do
  d=$root/$i; mkdir -p "$d/app" "$d/settings"
  [ -d "$build/Languages" ] && cp -r "$build/Languages" "$d/app/"
  # The start-up is over when the replay clock starts (after the scan).
  started() { for _ in $(seq 1 600); do grep -q "Starting Thread: FormHXRMain-Thread" "$d/log" && break; sleep 0.1; done; }
  if [ "$bus" != first ]; then
    # A first start saves its channel choice at its end; switched off, the
    # next start keeps every channel off.
    HXR_TRACE=1 HXR_APP_DIR=$d/app HXR_SETTINGS_DIR=$d/settings "$hxr" 2> "$d/log" &
    hp=$!
    started
    kill -TERM "$hp"; wait "$hp" || true
    "$bench" quiet "$d/app/Users/Default.usr"
  fi
  HXR_TRACE=1 HXR_APP_DIR=$d/app HXR_SETTINGS_DIR=$d/settings "$hxr" 2> "$d/log" &
  hp=$!
  "$bare" idle &
  bp=$!
  started
  sleep 3
  measure "$hp" "$d/threads" > "$d/h" &
  mp=$!
  measure "$bp" "$d/bare-threads" > "$d/b"
  wait "$mp"
  read -r hc hw < "$d/h"; read -r bc bw < "$d/b"
  echo "pair $i ($bus): hxr cpu=${hc}% wakeups=${hw}/s   bare cpu=${bc}% wakeups=${bw}/s"
  if [ "${HXR_IDLE_DETAIL:-}" = threads ]; then
    join <(sort "$d/threads") <(names "$hp" | sort) | sort -k2 -nr | awk '$2>0{printf "  %s %s %.0f/s\n", $1, $3, $2}'
  fi
  results+=("$hc $hw $bc $bw")
  kill -TERM "$hp" "$bp" 2>/dev/null || true
  wait "$hp" "$bp" 2>/dev/null || true
done
printf '%s\n' "${results[@]}" | python3 -c '
import sys, statistics as st
rows = [list(map(float, l.split())) for l in sys.stdin if l.strip()]
m = [st.median(c) for c in zip(*rows)]
print("median (%s): hxr cpu=%.2f%% wakeups=%.0f/s   bare cpu=%.2f%% wakeups=%.0f/s" % tuple(["'"$bus"'"] + m))'
