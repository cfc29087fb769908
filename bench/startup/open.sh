#!/usr/bin/env bash
# open.sh <build-dir> [pairs] [bench]: a run of one hour given on the command
# line, against the reference of a start without it (launch to the first
# paint, "hxr_startup_bench paint") plus a plain read of the file; and a
# damaged run on the command line: how long after the first paint its
# message comes. One line a pair, then the medians. Each start is a fresh
# process on fresh folders (a first start). The run is written once into
# the scratch folder (HXR_OPEN_SCRATCH, default /tmp/hxr-open-bench).
set -euo pipefail
build=$1; pairs=${2:-5}; bench=${3:-$build/bench/hxr_startup_bench}
export QT_QPA_PLATFORM=offscreen HXR_HID=simulated
scratch=${HXR_OPEN_SCRATCH:-/tmp/hxr-open-bench}
mkdir -p "$scratch"
hour=$scratch/hour.kvl
[ -s "$hour" ] || "$build/bench/hxr_startup_bench" write-run "$hour"
# A run cut off a little way in: refused as damaged.
damaged=$scratch/damaged.kvl
head -c 100000 "$hour" > "$damaged"

field() { sed -n "s/.*\\b$1=\\([-0-9.]*\\).*/\\1/p"; }
rows=()
for i in $(seq 1 "$pairs"); do
  paint=$("$bench" paint 2>/dev/null | field first_paint_ms)
  read=$("$bench" read "$hour" 2>/dev/null | field read_ms)
  line=$("$bench" open "$hour" 2>/dev/null | tail -1)
  shown=$(echo "$line" | field shown_ms); started=$(echo "$line" | field started_ms)
  bad=$("$bench" open "$damaged" 2>/dev/null | tail -1)
  box=$(echo "$bad" | field box_after_paint_ms)
  ratio=$(python3 -c "print('%.2f' % ($shown / ($paint + $read)) if $shown > 0 else 'none')")
  echo "pair $i: run shown ${shown} ms (start-up over ${started} ms)  reference ${paint} + ${read} ms  ratio ${ratio}  damaged file's box ${box} ms after the first paint"
  rows+=("$shown $paint $read $box $started")
done
printf '%s\n' "${rows[@]}" | python3 -c '
import sys, statistics as st
rows = [list(map(float, l.split())) for l in sys.stdin if l.strip()]
ratios = [r[0] / (r[1] + r[2]) for r in rows if r[0] > 0]
m = [st.median(c) for c in zip(*rows)]
print("median: run shown %.0f ms, start-up over %.0f ms, reference %.0f + %.0f ms, ratio %s, damaged box %.0f ms after the first paint"
      % (m[0], m[4], m[1], m[2], "%.2f" % st.median(ratios) if ratios else "none", m[3]))'
