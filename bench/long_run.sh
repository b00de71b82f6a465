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
# PulseAudio. LATENCY=low runs the low-latency mode, three times SECONDS
# one after the other under the same load: with real-time priority for the
# sound thread, without it (as root: the run gives up CAP_SYS_NICE and its
# real-time limit; RealtimeKit does not run beside the private server), and
# a plain parec --latency-msec=5 | pacat --latency-msec=10 in its place;
# the breaks of each side by side.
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
LATENCY=${LATENCY:-standard}
[[ $LATENCY == low || $LATENCY == standard ]] || { echo "LATENCY is low or standard, not '$LATENCY'" >&2; exit 2; }
phases=(kadrelo)
[[ $LATENCY == low ]] && phases=(kadrelo kadrelo_no_rt pipe)
mkfifo "$work/tone"
spawn sh -c 'exec "$0" tone "$1" "$2" > "$3"' "$bin/amplify_signal" $((${#phases[@]} * (seconds + 5) + 20)) "$TONE_HZ" \
  "$work/tone"
spawn sh -c 'exec pacat --raw --device=kadrelo_mic_feed --rate=44000 --format=s16le --channels=2 --latency-msec=200 < "$0"' \
  "$work/tone"
player=$last

# One phase: the recorder runs while it amplifies for $seconds; the breaks
# go to $work/PHASE.speaker.gaps and $work/PHASE.feed.gaps.
run_phase() {
  local phase=$1 recorder
  spawn "$bin/amplify_recorder" "$work/$phase" kadrelo_mic_feed.monitor kadrelo_speaker.monitor
  recorder=$last
  sleep 1
  echo "$phase: amplifying for $seconds s" >&2
  case $phase in
    kadrelo)
      "$bin/amplify_driver" --seconds "$seconds" --memory --latency "$LATENCY" > "$work/$phase.out" 2> "$work/$phase.err" ;;
    kadrelo_no_rt)
      local drop=()
      if [[ $(id -u) == 0 ]]; then drop=(setpriv --inh-caps=-sys_nice --bounding-set=-sys_nice); fi
      "${drop[@]}" prlimit --rtprio=0 -- "$bin/amplify_driver" --seconds "$seconds" --memory --latency "$LATENCY" \
        > "$work/$phase.out" 2> "$work/$phase.err" ;;
    pipe)
      local parec_pid pacat_pid
      rm -f "$work/pipe"; mkfifo "$work/pipe"
      spawn sh -c 'exec parec "$@" > "$0"' "$work/pipe" --device=kadrelo_mic --latency-msec=5 \
        --raw --rate=44000 --format=s16le --channels=2
      parec_pid=$last
      spawn sh -c 'exec pacat "$@" < "$0"' "$work/pipe" --device=kadrelo_speaker --latency-msec=10 \
        --raw --rate=44000 --format=s16le --channels=2
      pacat_pid=$last
      sleep "$seconds"
      finish "$parec_pid"; finish "$pacat_pid" ;;
  esac
  sleep 1   # the last sound reaches the loudspeaker
  finish "$recorder" INT
  "$bin/long_run_gaps" "$work/$phase.0.raw" "$TONE_HZ" > "$work/$phase.feed.gaps"
  "$bin/long_run_gaps" "$work/$phase.1.raw" "$TONE_HZ" > "$work/$phase.speaker.gaps"
  ((KEEP == 1)) || rm -f "$work/$phase".[01].raw
}

KEEP=${KEEP:-0}
for phase in "${phases[@]}"; do run_phase "$phase"; done
kill "$player" "$busy" 2>/dev/null || true
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

get() { awk -v k="$2" '$1 == k { print $2 }' "$1"; }
thread() { awk -v n="$2" '$1 == "thread_cpu" && $2 == n { print $3 }' "$1"; }
report() {
  local out=$work/$1.out gaps=$work/$1
  echo "breaks in the tone at the loudspeaker: $(get "$gaps.speaker.gaps" breaks) (in $(get "$gaps.speaker.gaps" seconds) s)"
  awk '$1 == "break_at_s" { printf "  at %s s\n", $2 }' "$gaps.speaker.gaps"
  echo "breaks in the tone fed to the microphone: $(get "$gaps.feed.gaps" breaks) (in $(get "$gaps.feed.gaps" seconds) s)"
  [[ -f $out ]] || return 0
  echo "underflows of our stream: $(get "$out" underflows) (during the 1 s start-up: $(get "$out" underflows_warmup))"
  printf "memory, KiB:   peak (VmHWM) %s at the start, %s at the end;  resident (VmRSS) %s at the start, %s at the end\n" \
    "$(get "$out" hwm_kib_start)" "$(get "$out" hwm_kib_end)" "$(get "$out" rss_kib_start)" "$(get "$out" rss_kib_end)"
  echo "CPU time: $(get "$out" cpu_seconds) s in $(get "$out" seconds) s ($(get "$out" cpu_percent)% of one core;" \
    "GUI thread $(thread "$out" amplify_driver) s, the pump's sound thread $(thread "$out" kadrelo-sound) s," \
    "sound-server client thread $(thread "$out" threaded-ml) s; sound thread scheduled $(get "$out" sound_thread_policy))"
  echo "resampled to follow the clocks (the drift control engaged): $(get "$out" rate_adjusted)"
}

echo
if [[ $LATENCY == standard ]]; then
  echo "Kadrelo long run: $seconds s of a $TONE_HZ Hz tone, one core kept busy, private $server_name server"
  report kadrelo
  exit 0
fi
echo "Long run, low-latency mode: $seconds s each of a $TONE_HZ Hz tone, one core kept busy, private $server_name server"
for phase in "${phases[@]}"; do
  echo
  case $phase in
    kadrelo) echo "Kadrelo, low latency, with real-time priority where it can be had:" ;;
    kadrelo_no_rt) echo "Kadrelo, low latency, without real-time priority:" ;;
    pipe) echo "parec --latency-msec=5 | pacat --latency-msec=10:" ;;
  esac
  report "$phase"
done
echo
pipe_breaks=$(get "$work/pipe.speaker.gaps" breaks)
printf "%-34s %8s %8s %14s\n" "breaks at the loudspeaker" "breaks" "feed" "vs the pipe"
for phase in "${phases[@]}"; do
  b=$(get "$work/$phase.speaker.gaps" breaks)
  printf "%-34s %8s %8s %14s\n" "$phase" "$b" "$(get "$work/$phase.feed.gaps" breaks)" \
    "$(awk -v b="$b" -v p="$pipe_breaks" 'BEGIN { if (p > 0) printf "%.2f", b / p; else printf "%s / 0", b }')"
done
