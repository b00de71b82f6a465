#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How often the test sound servers themselves break the microphone's sound,
# without Kadrelo: a tone plays into the microphone feed, and the test
# microphone and the feed's monitor are recorded in 10 ms fragments (as
# Kadrelo captures) for SECONDS each. Runs the private PulseAudio server, then
# the private PipeWire server with its graph cycle left to the clients (256
# frames with these) and kept at 512 and 1024 frames or more, and prints the
# breaks per minute side by side.
#
#   bench/server_cycles.sh [SECONDS [BUILD_DIR]]    (default: 60 s, build)
#
# PIPEWIRE_CYCLES="default 512 1024" picks the PipeWire settings.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=$(cd "${2:-$here/build}" && pwd)
bin=$build/bench
for tool in amplify_recorder amplify_signal long_run_gaps; do
  [[ -x $bin/$tool ]] || { echo "missing $bin/$tool: build first (cmake --build $build)" >&2; exit 2; }
done
TONE_HZ=440.37   # a dropped cycle of any length shows as a jump in its phase

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# One server: play the tone, record both sources, count the breaks.
measure() {
  local label=$1
  (
    source "$here/bench/bench_server.sh"
    bench_server_start kadrelo-server-cycles > /dev/null
    mkfifo "$work/tone"
    spawn sh -c 'exec "$0" tone "$1" "$2" > "$3"' "$bin/amplify_signal" $((seconds + 10)) "$TONE_HZ" "$work/tone"
    spawn sh -c 'exec pacat --raw --device=kadrelo_mic_feed --rate=44000 --format=s16le --channels=2 \
      --latency-msec=100 < "$0"' "$work/tone"
    sleep 1
    spawn "$bin/amplify_recorder" "$work/rec" kadrelo_mic kadrelo_mic_feed.monitor
    local recorder=$last
    sleep "$seconds"
    finish "$recorder" INT
    local i
    printf '%-34s' "$label"
    for i in 0 1; do
      "$bin/long_run_gaps" "$work/rec.$i.raw" "$TONE_HZ" | awk '$1 == "breaks" { b = $2 } $1 == "seconds" { s = $2 }
        END { printf " %8d %6.1f/min", b, (s > 0 ? 60 * b / s : 0) }'
    done
    echo
  )
}

printf '%-34s %17s %17s\n' "server" "microphone" "feed's monitor"
SERVER=pulseaudio measure "PulseAudio"
for cycle in ${PIPEWIRE_CYCLES:-default 512 1024}; do
  if [[ $cycle == default ]]; then
    SERVER=pipewire measure "PipeWire, cycle left to clients"
  else
    SERVER=pipewire KADRELO_PIPEWIRE_MIN_QUANTUM=$cycle measure "PipeWire, cycle >= $cycle frames"
  fi
done
echo "(breaks, and breaks per minute, in ${seconds} s of a tone recorded in 10 ms fragments)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
