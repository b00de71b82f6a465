#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The amplifier's speed through a private sound server, beside the
# server's own module-loopback and a parec | pacat pipeline measured in the
# same run:
#   - mouth-to-loudspeaker latency: clicks played into the test microphone,
#     timed where the loudspeaker plays them (see amplify_latency.cpp), the
#     median over every click of every start. Every sample of a running path
#     is delayed alike, so all clicks of one start agree; where a start lands
#     between the capture and playback clocks sets how much sound is in
#     flight, so the program and the pipeline are started STARTS times. The
#     loopback is timed as often, once it has settled;
#   - underflows: gaps the server played in our stream over a steady run;
#   - CPU time while amplifying a tone, beside the pipeline's;
#   - what a pointer resting on a button costs: the real window on a private
#     Xvfb, idle and amplifying, the pointer on the scope and then on the
#     start button (where it rests after a click), the program's and the X
#     server's CPU shown apart.
#
#   bench/amplify_bench.sh [BUILD_DIR]     (default: build)
#
# Knobs (environment): CLICKS (12), STARTS (3), LOOPBACK_SETTLE (20),
# UNDERFLOW_SECONDS (30), CPU_SECONDS (20), POINTER_SECONDS (8, 0 skips the
# pointer phases, which need Xvfb), KEEP=1 keeps the recordings,
# SERVER=pipewire runs on PipeWire instead of PulseAudio.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
bin=$build/bench
for tool in amplify_driver amplify_recorder amplify_latency amplify_signal; do
  [[ -x $bin/$tool ]] || { echo "missing $bin/$tool: build first (cmake --build $build)" >&2; exit 2; }
done
CLICKS=${CLICKS:-12}
STARTS=${STARTS:-3}
UNDERFLOW_SECONDS=${UNDERFLOW_SECONDS:-30}
CPU_SECONDS=${CPU_SECONDS:-20}
LOOPBACK_SETTLE=${LOOPBACK_SETTLE:-20}
POINTER_SECONDS=${POINTER_SECONDS:-8}
SPACING_MS=413   # not a multiple of the 40 ms blocks, so clicks fall at every phase of them
TONE_HZ=440.37

source "$here/bench/bench_server.sh"
bench_server_start kadrelo-bench
pactl() { HOME=$server/home command pactl "$@"; }
feed=(--raw --device=kadrelo_mic_feed --rate=44000 --format=s16le --channels=2 --latency-msec=100)
format=(--raw --rate=44000 --format=s16le --channels=2)

"$bin/amplify_signal" clicks "$CLICKS" "$SPACING_MS" > "$work/clicks.raw"
"$bin/amplify_signal" tone $((2 * CPU_SECONDS > UNDERFLOW_SECONDS ? 2 * CPU_SECONDS + 10 : UNDERFLOW_SECONDS + 10)) \
  "$TONE_HZ" > "$work/tone.raw"

# Waits until a file holds a line; fails after $2 seconds.
wait_for_line() {
  local file=$1 seconds=$2 line=$3
  for _ in $(seq $((seconds * 10))); do
    grep -qx "$line" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "timed out waiting for '$line' in $file" >&2
  return 1
}
# Whole-process CPU time in seconds (user + system) from /proc.
cpu_of() { awk -v tck="$(getconf CLK_TCK)" '{ print ($14 + $15) / tck }' "/proc/$1/stat"; }
# Arithmetic on decimals.
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }

# Plays the clicks into the microphone while recording the microphone feed
# and the loudspeaker; appends each click's delay to $1, and the median of
# this run to $1.starts.
click_run() {
  local out=$1 prefix
  prefix=$work/rec$((++runs))
  record_clicks "$prefix"
  "$bin/amplify_latency" "$prefix" "$CLICKS" > "$prefix.ms"
  cat "$prefix.ms" >> "$out"
  summary "$prefix.ms" | cut -d' ' -f1 >> "$out.starts"
}
runs=0

# "median min max" of the numbers in a file, one a line.
summary() {
  sort -n "$1" | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "- - -"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f %.1f %.1f\n", m, v[1], v[NR] }'
}

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# --- latency ---------------------------------------------------------------
for path in kadrelo loopback pipeline; do : > "$work/$path.ms"; : > "$work/$path.ms.starts"; done
for start in $(seq "$STARTS"); do
  echo "latency, start $start of $STARTS: kadrelo" >&2
  spawn "$bin/amplify_driver" --seconds 600 > "$work/driver.out" 2> "$work/driver.err"
  driver=$last
  wait_for_line "$work/driver.out" 20 ready
  click_run "$work/kadrelo.ms"
  finish "$driver"

  echo "latency, start $start of $STARTS: parec | pacat" >&2
  rm -f "$work/pipe"; mkfifo "$work/pipe"
  spawn sh -c 'exec parec "$@" > "$0"' "$work/pipe" --device=kadrelo_mic "${format[@]}"
  parec_pid=$last
  spawn sh -c 'exec pacat "$@" < "$0"' "$work/pipe" --device=kadrelo_speaker "${format[@]}"
  pacat_pid=$last
  sleep 1
  click_run "$work/pipeline.ms"
  finish "$parec_pid"; finish "$pacat_pid"
done

# The loopback steers its latency towards its target by adjusting its rate,
# which takes a while after loading; it is timed once it has settled.
echo "latency: module-loopback, settling for ${LOOPBACK_SETTLE} s" >&2
module=$(pactl load-module module-loopback source=kadrelo_mic sink=kadrelo_speaker)
sleep "$LOOPBACK_SETTLE"
for start in $(seq "$STARTS"); do click_run "$work/loopback.ms"; done
pactl unload-module "$module"

# --- underflows ------------------------------------------------------------
echo "underflows: ${UNDERFLOW_SECONDS} s of a tone" >&2
spawn pacat "${feed[@]}" "$work/tone.raw"
tone=$last
"$bin/amplify_driver" --seconds "$UNDERFLOW_SECONDS" > "$work/underflow.out" 2> "$work/driver.err"
finish "$tone"
underflows=$(awk '$1 == "underflows" { print $2 }' "$work/underflow.out")
underflows_warmup=$(awk '$1 == "underflows_warmup" { print $2 }' "$work/underflow.out")

# --- CPU time --------------------------------------------------------------
echo "CPU time: ${CPU_SECONDS} s of a tone, kadrelo then parec | pacat" >&2
spawn pacat "${feed[@]}" "$work/tone.raw"
tone=$last
# A gain other than 1.0, so that the gain stage runs too.
"$bin/amplify_driver" --seconds "$CPU_SECONDS" --gain-scroll 4 > "$work/cpu.out" 2> "$work/driver.err"
kadrelo_cpu=$(awk '$1 == "cpu_seconds" { print $2 }' "$work/cpu.out")
kadrelo_wall=$(awk '$1 == "seconds" { print $2 }' "$work/cpu.out")
gui_cpu=$(awk '$1 == "thread_cpu" && $2 == "amplify_driver" { print $3 }' "$work/cpu.out")
sound_cpu=$(awk '$1 == "thread_cpu" && $2 == "threaded-ml" { print $3 }' "$work/cpu.out")
pump_cpu=$(awk '$1 == "thread_cpu" && $2 == "kadrelo-sound" { s += $3 } END { print s + 0 }' "$work/cpu.out")

rm -f "$work/pipe"; mkfifo "$work/pipe"
spawn sh -c 'exec parec "$@" > "$0"' "$work/pipe" --device=kadrelo_mic "${format[@]}"
parec_pid=$last
spawn sh -c 'exec pacat "$@" < "$0"' "$work/pipe" --device=kadrelo_speaker "${format[@]}"
pacat_pid=$last
sleep 1   # the same warm-up the driver has
cpu0=$(calc "$(cpu_of "$parec_pid") + $(cpu_of "$pacat_pid")")
t0=$(date +%s.%N)
sleep "$CPU_SECONDS"
cpu1=$(calc "$(cpu_of "$parec_pid") + $(cpu_of "$pacat_pid")")
t1=$(date +%s.%N)
finish "$parec_pid"; finish "$pacat_pid"; finish "$tone"
pipeline_cpu=$(calc "$cpu1 - $cpu0")
pipeline_wall=$(calc "$t1 - $t0")

# --- a resting pointer -----------------------------------------------------
if (( POINTER_SECONDS > 0 )); then
  echo "a resting pointer: the window on Xvfb, 4 phases of ${POINTER_SECONDS} s" >&2
  exec {displayfd}<> <(:)
  spawn Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp
  xvfb=$last
  read -r -t 10 -u "$displayfd" display || { echo "Xvfb did not start" >&2; exit 1; }
  exec {displayfd}<&-
  spawn pacat "${feed[@]}" "$work/tone.raw"
  tone=$last
  DISPLAY=:$display "$bin/amplify_driver" --pointer-phases "$POINTER_SECONDS" --x-server "$xvfb" \
    > "$work/pointer.out" 2> "$work/driver.err"
  finish "$tone"; finish "$xvfb"
fi

# --- report ----------------------------------------------------------------
read -r k_med k_min k_max < <(summary "$work/kadrelo.ms")
read -r l_med l_min l_max < <(summary "$work/loopback.ms")
read -r p_med p_min p_max < <(summary "$work/pipeline.ms")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
percent() { awk -v c="$1" -v w="$2" 'BEGIN { printf "%.2f", 100 * c / w }'; }

echo
echo "Kadrelo amplifier benchmark, private $server_name server"
echo "latency, mouth to loudspeaker, median of $((CLICKS * STARTS)) clicks over $STARTS runs (min .. max):"
printf "  %-16s %7.1f ms  (%.1f .. %.1f)   each start: %s\n" kadrelo "$k_med" "$k_min" "$k_max" \
  "$(tr '\n' ' ' < "$work/kadrelo.ms.starts")"
printf "  %-16s %7.1f ms  (%.1f .. %.1f)   kadrelo / loopback = %s\n" module-loopback "$l_med" "$l_min" "$l_max" "$(ratio "$k_med" "$l_med")"
printf "  %-16s %7.1f ms  (%.1f .. %.1f)   kadrelo / pipeline = %s   each start: %s\n" "parec | pacat" \
  "$p_med" "$p_min" "$p_max" "$(ratio "$k_med" "$p_med")" "$(tr '\n' ' ' < "$work/pipeline.ms.starts")"
echo "underflows of our stream over ${UNDERFLOW_SECONDS} s of steady amplification: $underflows (during the 1 s start-up: $underflows_warmup)"
echo "CPU time while amplifying for ${CPU_SECONDS} s:"
printf "  %-16s %6.2f s  (%s%% of one core; GUI thread %s s, the pump's sound thread %s s, sound-server client thread %s s)\n" \
  kadrelo "$kadrelo_cpu" "$(percent "$kadrelo_cpu" "$kadrelo_wall")" "$gui_cpu" "$pump_cpu" "$sound_cpu"
printf "  %-16s %6.2f s  (%s%% of one core)   kadrelo / pipeline = %s\n" "parec | pacat" "$pipeline_cpu" \
  "$(percent "$pipeline_cpu" "$pipeline_wall")" "$(ratio "$kadrelo_cpu" "$pipeline_cpu")"
if (( POINTER_SECONDS > 0 )); then
  echo "a resting pointer, the window on Xvfb, ${POINTER_SECONDS} s a phase (% of one core; kadrelo / pipeline as above):"
  printf "  %-36s %9s %9s %16s\n" "" kadrelo "X server" "kadrelo/pipeline"
  pipeline_percent=$(percent "$pipeline_cpu" "$pipeline_wall")
  while read -r _ state place program xserver; do
    printf "  %-36s %8.2f%% %8.2f%% %16s\n" "$state, pointer on the $place" "$program" "$xserver" \
      "$(ratio "$program" "$pipeline_percent")"
  done < <(grep '^pointer ' "$work/pointer.out")
  awk '$1 == "pointer" { p[$2 " " $3] = $4; x[$2 " " $3] = $5 } END {
    for (s in p) if (s ~ /button$/) { sub(/ button$/, "", s)
      printf "  resting on the button costs, %s: kadrelo %+.2f%%, X server %+.2f%%\n", s,
        p[s " button"] - p[s " scope"], x[s " button"] - x[s " scope"] } }' "$work/pointer.out"
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
