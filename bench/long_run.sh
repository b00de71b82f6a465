#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The long run: the amplifier carries a continuous tone through a private
# sound server while another process keeps one core busy. Reports the
# breaks in the tone where the loudspeaker plays it (target 0; breaks in the
# microphone feed itself are counted apart, as they are not the program's),
# the program's memory at the start and at the end (no growth), its CPU time
# and the underflows the server counted in its stream.
#
#   bench/long_run.sh [SECONDS [BUILD_DIR]]    (default: 600 s, build)
#
# KEEP=1 keeps the recordings; SERVER=pipewire runs on PipeWire instead of
# PulseAudio.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build=$(cd "${2:-$here/build}" && pwd)
bin=$build/bench
for tool in amplify_driver amplify_recorder amplify_signal long_run_gaps; do
  [[ -x $bin/$tool ]] || { echo "missing $bin/$tool: build first (cmake --build $build)" >&2; exit 2; }
done
TONE_HZ=440.37   # not a whole number of cycles per 40 ms block, so a lost block shows

source "$here/bench/bench_server.sh"
bench_server_start kadrelo-long-run

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
# One core kept busy, at the same priority as the program.
spawn sh -c 'while :; do :; done'
busy=$last

# The tone, generated as it plays, into the microphone. The player keeps
# 200 ms queued so that the busy core does not starve the microphone itself.
mkfifo "$work/tone"
spawn sh -c 'exec "$0" tone "$1" "$2" > "$3"' "$bin/amplify_signal" $((seconds + 20)) "$TONE_HZ" "$work/tone"
spawn sh -c 'exec pacat --raw --device=kadrelo_mic_feed --rate=44000 --format=s16le --channels=2 --latency-msec=200 < "$0"' \
  "$work/tone"
player=$last
spawn "$bin/amplify_recorder" "$work/rec" kadrelo_mic_feed.monitor kadrelo_speaker.monitor
recorder=$last
sleep 1

echo "amplifying for $seconds s" >&2
"$bin/amplify_driver" --seconds "$seconds" --memory > "$work/driver.out" 2> "$work/driver.err"
sleep 1   # the last sound reaches the loudspeaker
kill -INT "$recorder"; wait "$recorder" || true
kill "$player" "$busy" 2>/dev/null || true
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

"$bin/long_run_gaps" "$work/rec.0.raw" "$TONE_HZ" > "$work/feed.gaps"
"$bin/long_run_gaps" "$work/rec.1.raw" "$TONE_HZ" > "$work/speaker.gaps"

get() { awk -v k="$2" '$1 == k { print $2 }' "$1"; }
echo
echo "Kadrelo long run: $seconds s of a $TONE_HZ Hz tone, one core kept busy, private $server_name server"
echo "breaks in the tone at the loudspeaker: $(get "$work/speaker.gaps" breaks) (in $(get "$work/speaker.gaps" seconds) s)"
awk '$1 == "break_at_s" { printf "  at %s s\n", $2 }' "$work/speaker.gaps"
echo "breaks in the tone fed to the microphone: $(get "$work/feed.gaps" breaks) (in $(get "$work/feed.gaps" seconds) s)"
echo "underflows of our stream: $(get "$work/driver.out" underflows) (during the 1 s start-up: $(get "$work/driver.out" underflows_warmup))"
printf "memory, KiB:   peak (VmHWM) %s at the start, %s at the end;  resident (VmRSS) %s at the start, %s at the end\n" \
  "$(get "$work/driver.out" hwm_kib_start)" "$(get "$work/driver.out" hwm_kib_end)" \
  "$(get "$work/driver.out" rss_kib_start)" "$(get "$work/driver.out" rss_kib_end)"
thread() { awk -v n="$1" '$1 == "thread_cpu" && $2 == n { print $3 }' "$work/driver.out"; }
echo "CPU time: $(get "$work/driver.out" cpu_seconds) s in $(get "$work/driver.out" seconds) s ($(get "$work/driver.out" cpu_percent)% of one core;" \
  "GUI thread $(thread amplify_driver) s, the pump's sound thread $(thread kadrelo-sound) s, sound-server client thread $(thread threaded-ml) s)"
