#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CPU cost of the waveform views: the amplifier runs for SECONDS in each of
# three runs (scope only, scope and detached window, views hidden) under a
# private X server and a private sound server, and each run reports the
# program's own CPU time.
#
#   bench/views_bench.sh [BUILD_DIR] [SECONDS] [ROUNDS]   (defaults: build 20 3)
#
# The three modes take turns, ROUNDS times, so that a change in the machine's
# load touches them alike; the summary gives each mode's median.
# KADRELO_VIEWS_PNG=DIR also keeps a picture of each run's windows in DIR.
# LATENCY=low runs the low-latency mode.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
seconds=${2:-20}
rounds=${3:-3}
driver="$build/bench/kadrelo_views_bench"
[[ -x "$driver" ]] || { echo "no $driver: build the target kadrelo_views_bench first" >&2; exit 2; }

work=$(mktemp -d)
server="$root/scripts/pulse-test-server.sh"
cleanup() { "$server" stop "$work/pulse" || true; rm -rf "$work"; }
trap cleanup EXIT
"$server" start "$work/pulse"
eval "$("$server" env "$work/pulse" | sed 's/^/export /')"
export TMPDIR="$work"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)   cores: $(nproc)   $rounds rounds of $seconds s per mode"
xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb bash -c '
  for ((round = 1; round <= $2; round++)); do
    for mode in scope both hidden; do
      png=()
      if [[ -n "${KADRELO_VIEWS_PNG:-}" ]]; then png=(--png "$KADRELO_VIEWS_PNG/$mode.png"); fi
      "$0" --mode "$mode" --seconds "$1" --mic Test-microphone --speaker Test-loudspeaker \
        --feed kadrelo_mic_feed --latency "$3" "${png[@]}" 2>/dev/null
    done
  done' "$driver" "$seconds" "$rounds" "${LATENCY:-standard}" | tee "$work/runs"
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
echo "medians, in % of one core (program: every thread; painting: the views' paints and flushes):"
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%5.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for mode in scope both hidden; do
  program=$(awk -v mode="$mode" '$1 == mode { print $3 }' "$work/runs" | median)
  painting=$(awk -v mode="$mode" '$1 == mode { for (i = 1; i < NF; i++) if ($i == "painting") print $(i + 1) }' "$work/runs" | median)
  echo "  $mode: program $program %, painting $painting %"
done
