#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How alike the amplifier's starts are, and what a held-up pump leaves
# behind, on a private PulseAudio and then a private PipeWire server, beside
# a plain parec | pacat pipe measured in the same run:
#   - the mouth-to-loudspeaker latency of each of STARTS starts (stop, then
#     start, in the real main window; a few clicks each, see
#     amplify_latency.cpp), with its median and spread; the same for the pipe,
#     started afresh each time with Kadrelo's capture fragment (10 ms) and
#     playback target (60 ms);
#   - HOLDS times, the pump held up for HOLD_MS while noise is amplified at
#     gain 1: the latency before and after the hold, the sound lost, and how
#     long after the hold's end the loudspeaker plays the microphone again
#     (see hold_analysis.cpp).
#
#   bench/start_bench.sh [BUILD_DIR]     (default: build; about 15 minutes)
#
# Knobs (environment): STARTS (50), CLICKS (3 a start), HOLDS (3), HOLD_MS
# (200), SERVERS ("pulseaudio pipewire"), KEEP=1 keeps the recordings.
# LATENCY=low measures the low-latency mode instead, beside a pipe at its
# fragment and target (parec --latency-msec=5 | pacat --latency-msec=10) and
# the server's own loopback at its lowest latency (module-loopback
# latency_msec=1), each started afresh STARTS times (20 by default there),
# and switches the mode to standard and back while noise is amplified,
# SWITCHES times each way (2), printing the gap each switch costs.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
one=0
if [[ ${1:-} == --one ]]; then one=1; shift; fi
build=$(cd "${1:-$here/build}" && pwd)
bin=$build/bench
for tool in amplify_driver amplify_recorder amplify_latency amplify_signal hold_analysis; do
  [[ -x $bin/$tool ]] || { echo "missing $bin/$tool: build first (cmake --build $build)" >&2; exit 2; }
done
LATENCY=${LATENCY:-standard}
[[ $LATENCY == low || $LATENCY == standard ]] || { echo "LATENCY is low or standard, not '$LATENCY'" >&2; exit 2; }
if [[ $LATENCY == low ]]; then
  STARTS=${STARTS:-20}
  pipe_msec=(5 10)
else
  STARTS=${STARTS:-50}
  pipe_msec=(10 60)
fi
export LATENCY STARTS
CLICKS=${CLICKS:-3}
HOLDS=${HOLDS:-3}
HOLD_MS=${HOLD_MS:-200}
SWITCHES=${SWITCHES:-2}
SERVERS=${SERVERS:-pulseaudio pipewire}
SPACING_MS=413  # not a multiple of the 40 ms blocks

# One server's run, in a process of its own (the server and its cleanup are
# per process); its figures go to $RESULTS as "key value..." lines.
if ((one)); then
  source "$here/bench/bench_server.sh"
  bench_server_start kadrelo-start-bench
  feed=(--raw --device=kadrelo_mic_feed --rate=44000 --format=s16le --channels=2 --latency-msec=100)
  format=(--raw --rate=44000 --format=s16le --channels=2)
  "$bin/amplify_signal" clicks "$CLICKS" "$SPACING_MS" > "$work/clicks.raw"
  "$bin/amplify_signal" noise 4 > "$work/noise.raw"

  # Waits until the file has a line starting with $2; prints that line.
  await_line() {
    for _ in $(seq 300); do
      if grep -q "^$2" "$1" 2>/dev/null; then grep "^$2" "$1" | tail -1; return 0; fi
      sleep 0.1
    done
    echo "timed out waiting for '$2' in $1" >&2
    return 1
  }
  # One start's latency: the median of its clicks, in ms.
  runs=0
  click_run() {
    local prefix=$work/rec$((++runs))
    record_clicks "$prefix"
    "$bin/amplify_latency" "$prefix" "$CLICKS" | sort -n | awk '{ v[NR] = $1 } END {
      if (NR == 0) { print "-"; exit }
      printf "%.1f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
    [[ ${KEEP:-0} == 1 ]] || rm -f "$prefix".*
  }

  echo "load_before $(cut -d' ' -f1-3 /proc/loadavg)" >> "$RESULTS"
  # Kadrelo: one program, stopped and started again for each start.
  # Commands go through a pipe, the answers to a file.
  rm -f "$work/commands"; mkfifo "$work/commands"
  : > "$work/driver.out"
  spawn sh -c 'exec "$0" --commands --latency "$LATENCY" < "$1" > "$2" 2> "$2.err"' "$bin/amplify_driver" \
    "$work/commands" "$work/driver.out"
  driver=$last
  exec {commands}> "$work/commands"
  await_line "$work/driver.out" ready > /dev/null
  line=kadrelo_starts
  for start in $(seq "$STARTS"); do
    echo "$server_name: Kadrelo, start $start of $STARTS" >&2
    echo restart >&"$commands"
    for _ in $(seq 100); do [[ $(grep -c '^restarted' "$work/driver.out") -ge $start ]] && break; sleep 0.05; done
    line+=" $(click_run)"
  done
  echo "$line" >> "$RESULTS"

  # Noise into the microphone, and in its middle one command to the driver
  # (COMMAND, answered by a line starting with ANSWER); what it did to the
  # sound goes to $RESULTS as a line starting with LABEL.
  #   noise_run PREFIX COMMAND ANSWER LABEL
  noise_run() {
    local prefix=$1 command=$2 answer=$3 label=$4 recorder player before at
    spawn "$bin/amplify_recorder" "$prefix" kadrelo_mic_feed.monitor kadrelo_speaker.monitor
    recorder=$last
    sleep 0.3
    spawn pacat "${feed[@]}" "$work/noise.raw"
    player=$last
    sleep 2
    before=$(grep -c "^$answer" "$work/driver.out" || true)
    echo "$command" >&"$commands"
    for _ in $(seq 100); do [[ $(grep -c "^$answer" "$work/driver.out") -gt $before ]] && break; sleep 0.05; done
    at=$(grep "^$answer" "$work/driver.out" | tail -1 | cut -d' ' -f2)
    wait "$player" 2>/dev/null || true
    sleep 0.5
    finish "$recorder" INT
    "$bin/hold_analysis" "$prefix" "$at" 2>/dev/null | tr '\n' ' ' | sed "s/^/$label /; s/ \$/\n/" >> "$RESULTS" ||
      echo "$label failed" >> "$RESULTS"
  }

  # The hold: the pump held up once.
  for hold in $(seq "$HOLDS"); do
    echo "$server_name: Kadrelo, hold $hold of $HOLDS" >&2
    noise_run "$work/hold$hold" "hold $HOLD_MS" held hold
  done
  # Switching the mode: to the standard mode and back, SWITCHES times each
  # way; the gap is the time the loudspeaker missed the microphone (lost,
  # plus the delay it gained).
  if [[ $LATENCY == low ]]; then
    for switch in $(seq $((2 * SWITCHES))); do
      direction=$( ((switch % 2)) && echo to_standard || echo to_low)
      echo "$server_name: Kadrelo, switch $switch of $((2 * SWITCHES)) ($direction)" >&2
      noise_run "$work/switch$switch" switch switched "switch $direction"
    done
  fi
  echo quit >&"$commands"
  exec {commands}>&-
  # Given a moment to end on its own, it writes its timing trace if asked.
  for _ in $(seq 50); do kill -0 "$driver" 2>/dev/null || break; sleep 0.1; done
  finish "$driver"

  # The plain pipe, with the same capture fragment and playback target.
  line=pipe_starts
  for start in $(seq "$STARTS"); do
    echo "$server_name: parec | pacat, start $start of $STARTS" >&2
    rm -f "$work/pipe"; mkfifo "$work/pipe"
    spawn sh -c 'exec parec "$@" > "$0"' "$work/pipe" --device=kadrelo_mic --latency-msec="${pipe_msec[0]}" \
      "${format[@]}"
    parec_pid=$last
    spawn sh -c 'exec pacat "$@" < "$0"' "$work/pipe" --device=kadrelo_speaker --latency-msec="${pipe_msec[1]}" \
      "${format[@]}"
    pacat_pid=$last
    sleep 0.5
    line+=" $(click_run)"
    finish "$parec_pid"; finish "$pacat_pid"
  done
  echo "$line" >> "$RESULTS"
  if [[ $LATENCY == low ]]; then
    line=loopback_starts
    for start in $(seq "$STARTS"); do
      echo "$server_name: the server's loopback, start $start of $STARTS" >&2
      module=$(pactl load-module module-loopback source=kadrelo_mic sink=kadrelo_speaker latency_msec=1)
      sleep 0.5
      line+=" $(click_run)"
      pactl unload-module "$module"
    done
    echo "$line" >> "$RESULTS"
  fi
  echo "load_after $(cut -d' ' -f1-3 /proc/loadavg)" >> "$RESULTS"
  exit 0
fi

out=$(mktemp -d /tmp/kadrelo-start-bench-XXXXXX)
trap 'rm -rf "$out"' EXIT
for s in $SERVERS; do
  SERVER=$s RESULTS=$out/$s "$0" --one "$build"
done

# "median min max maxdev" of the numbers given.
stats() {
  tr ' ' '\n' <<<"$*" | grep -v '^-\?$' | sort -n | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "- - - -"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    d = m - v[1] > v[NR] - m ? m - v[1] : v[NR] - m
    printf "%.1f %.1f %.1f %.1f\n", m, v[1], v[NR], d }'
}
field() { grep "^$2" "$1" | head -1 | cut -d' ' -f2-; }

declare -A diff
echo
echo "Kadrelo start benchmark, $LATENCY latency: $STARTS starts, $CLICKS clicks each; $HOLDS holds of $HOLD_MS ms"
for s in $SERVERS; do
  f=$out/$s
  k=$(field "$f" kadrelo_starts); p=$(field "$f" pipe_starts)
  read -r km kmin kmax kdev < <(stats "$k")
  read -r pm pmin pmax pdev < <(stats "$p")
  # A start is out of line when it lies further from the median than 10 ms,
  # or than the pipe's own spread when that is larger.
  allowed=$(awk -v p="$pdev" 'BEGIN { print (p > 10 ? p : 10) }')
  out_of_line=$(tr ' ' '\n' <<<"$k" | grep -v '^-\?$' |
    awk -v m="$km" -v a="$allowed" '{ d = $1 - m; if (d < 0) d = -d; if (d > a) n++ } END { print n + 0 }')
  missed=$(tr ' ' '\n' <<<"$k $p" | grep -c '^-$' || true)
  diff[$s]=$(awk -v a="$km" -v b="$pm" 'BEGIN { printf "%.1f", a - b }')
  echo
  echo "$s (load $(field "$f" load_before) before, $(field "$f" load_after) after)"
  printf "  %-14s median %6.1f ms  min %6.1f  max %6.1f  furthest from the median %5.1f\n" \
    kadrelo "$km" "$kmin" "$kmax" "$kdev"
  printf "  %-14s median %6.1f ms  min %6.1f  max %6.1f  furthest from the median %5.1f\n" \
    "parec | pacat" "$pm" "$pmin" "$pmax" "$pdev"
  l=$(field "$f" loopback_starts || true)
  if [[ -n $l ]]; then
    read -r lm lmin lmax ldev < <(stats "$l")
    printf "  %-14s median %6.1f ms  min %6.1f  max %6.1f  furthest from the median %5.1f\n" \
      loopback "$lm" "$lmin" "$lmax" "$ldev"
    printf "  kadrelo / loopback = %s   starts over 20 ms: %s\n" \
      "$(awk -v a="$km" -v b="$lm" 'BEGIN { printf "%.2f", a / b }')" \
      "$(tr ' ' '\n' <<<"$k" | grep -v '^-\?$' | awk '$1 > 20 { n++ } END { print n + 0 }')"
  fi
  printf "  kadrelo / pipe = %s   kadrelo - pipe = %s ms   starts out of line (beyond %s ms): %s   unmeasured: %s\n" \
    "$(awk -v a="$km" -v b="$pm" 'BEGIN { printf "%.2f", a / b }')" "${diff[$s]}" "$allowed" "$out_of_line" "$missed"
  echo "  each start, kadrelo: $k"
  echo "  each start, pipe:    $p"
  [[ -z $l ]] || echo "  each start, loopback: $l"
  grep '^hold' "$f" | sed 's/^hold /  hold: /'
  grep '^switch' "$f" | awk '{
      for (i = 3; i < NF; i += 2) v[$i] = $(i + 1)
      printf "  switch %-11s gap %6.1f ms  (lost %s ms, delay %s -> %s ms, heard again %s ms after)\n",
        $2, v["lost_ms"] + v["after_ms"] - v["before_ms"], v["lost_ms"], v["before_ms"], v["after_ms"], v["recovery_ms"]
    }'
done
if [[ -n ${diff[pulseaudio]:-} && -n ${diff[pipewire]:-} ]]; then
  echo
  echo "(kadrelo - pipe) on PipeWire less the same on PulseAudio: $(awk -v a="${diff[pipewire]}" \
    -v b="${diff[pulseaudio]}" 'BEGIN { printf "%.1f", a - b }') ms"
fi
