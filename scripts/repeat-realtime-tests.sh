#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the real-time tests over and over, on both test sound servers, and
# appends one line per run to a counts file, so that a long run can be
# stopped and resumed: each test is run until the file holds RUNS runs of it.
#
#   scripts/repeat-realtime-tests.sh [BUILD [RUNS [COUNTS]]]
#
# BUILD is a configured and built folder (default build), RUNS the runs each
# test should reach (default 100), COUNTS the file (default
# BUILD/realtime-counts.txt). A line of the file: the time, the test, "pass"
# or "fail"; and "again K" when the test played K tries again because the
# machine itself stopped while they played (its output then goes to
# COUNTS.again-N.log, with the trace and stalls beside it under TRACE=1). A
# failed run's output goes to COUNTS.fail-N.log. The tests take turns, one
# run each on each server, so that a machine that gets busy for a while
# touches them all alike; take the counts on a quiet machine (the load average is
# printed before each round). At the end, and when stopped, it prints the
# counts so far.
#
# Knobs (environment): SERVERS ("pulse pipewire") runs the tests on those
# servers only; TESTS (names as above, without the server's suffix) runs
# only those, for a change that touches one test alone; TRACE=1 has each run write the program's timing trace, with
# BUILD/bench/stall_probe noting meanwhile when the machine held up a
# real-time process by 2 ms or more (an ordinary one by 10 ms, where real-time
# priority cannot be had), and keeps both beside a failed run's log
# (COUNTS.fail-N.trace, COUNTS.fail-N.stalls), for finding what broke the
# sound: runs with the trace on are not quite the plain program, so take the
# counts without it. STOPS="STOP_MS EVERY_MS" has BUILD/bench/machine_stop
# stop the whole machine meanwhile, STOP_MS at a time about every EVERY_MS,
# to see how the tests fare on a busy host (as root; the moments of the
# stops are kept beside a failed run's log, as COUNTS.fail-N.stops): count
# such runs in a file of their own.
set -euo pipefail

build=${1:-build}
runs=${2:-100}
counts=${3:-$build/realtime-counts.txt}
here=$(cd "$(dirname "$0")/.." && pwd)
tests=(amplifier_pulse_test amplifier_faults_pulse_test command_line_pulse_test paced_writer_pulse_test
  sounding_pulse_test low_latency_pulse_test howl_loop_pulse_test)
if [[ -n "${TESTS:-}" ]]; then
  read -r -a wanted <<<"$TESTS"
  for t in "${wanted[@]}"; do
    [[ " ${tests[*]} " == *" $t "* ]] || { echo "$0: unknown test '$t' (${tests[*]})" >&2; exit 2; }
  done
  tests=("${wanted[@]}")
fi
touch "$counts"

declare -A script=([pulse]=$here/scripts/pulse-test-server.sh [pipewire]=$here/scripts/pipewire-test-server.sh)
declare -A dir=([pulse]=$build/pulse-test-server [pipewire]=$build/pipewire-test-server)
read -r -a servers <<<"${SERVERS:-pulse pipewire}"
for server in "${servers[@]}"; do
  [[ -n "${script[$server]:-}" ]] || { echo "$0: unknown server '$server' (pulse, pipewire)" >&2; exit 2; }
done

summary() {
  echo "runs so far ($counts):"
  local name
  for server in "${servers[@]}"; do
    for t in "${tests[@]}"; do
      name=$t
      [[ $server == pulse ]] || name=${t}_$server
      known "$name" || continue
      printf '  %-40s %4d passed %4d failed %4d tries played again\n' "$name" \
        "$(grep -c " $name pass$" "$counts" || true)" "$(grep -c " $name fail$" "$counts" || true)" \
        "$(grep " $name again [0-9]*$" "$counts" | awk '{n += $4} END {print n + 0}')"
    done
  done
}

# The trace mode's probe: at real-time priority, hold-ups from 2 ms;
# without the right to it, an ordinary process's from 10 ms.
probe_command=("$build/bench/stall_probe")
probe_late=()
if chrt -f 89 true 2>/dev/null; then
  probe_command=(chrt -f 89 "$build/bench/stall_probe")
  probe_late=(2)
fi

done_runs() { grep -c " $1 \(pass\|fail\)$" "$counts" || true; }
# A test that the build does not register on a server (one for PulseAudio
# only) is left out there, rather than counted as a run that found nothing.
registered=" $(ctest --test-dir "$build" -N | awk '/Test +#/ {print $3}' | tr '\n' ' ') "
known() { [[ $registered == *" $1 "* ]]; }

# Keeps a run's output, and its trace, stalls and stops if it has them, as
# PREFIX.log, PREFIX.trace, PREFIX.stalls and PREFIX.stops, by cp or mv.
keep_run() {
  "$1" "$log" "$2.log"
  if [[ -f "$trace" ]]; then "$1" "$trace" "$2.trace"; fi
  if [[ -f "$stalls" ]]; then "$1" "$stalls" "$2.stalls"; fi
  if [[ -f "$stops" ]]; then "$1" "$stops" "$2.stops"; fi
}

stop_servers() {
  for server in pulse pipewire; do "${script[$server]}" stop "${dir[$server]}" >/dev/null 2>&1 || true; done
}
trap 'stop_servers; summary' EXIT

# Rounds of one run of each test, first on PulseAudio and then on PipeWire,
# each server started afresh for its part of a round: the tests leave a
# whole server behind them. The servers' own start and stop tests are left
# out of each run (-FA).
while :; do
  left=0
  echo "$(date -Is) load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  for server in "${servers[@]}"; do
    names=()
    for t in "${tests[@]}"; do
      name=$t
      [[ $server == pulse ]] || name=${t}_$server
      known "$name" || continue
      (($(done_runs "$name") < runs)) && names+=("$name")
    done
    ((${#names[@]})) || continue
    left=1
    "${script[$server]}" start "${dir[$server]}"
    for name in "${names[@]}"; do
      log=$(mktemp)
      trace=$log.trace
      stalls=$log.stalls
      stops=$log.stops
      probe=
      stopper=
      if [[ "${TRACE:-}" == 1 ]]; then
        export KADRELO_TIMING_TRACE=$trace
        if [[ -x "$build/bench/stall_probe" ]]; then
          "${probe_command[@]}" "$stalls" "${probe_late[@]}" &
          probe=$!
        fi
      else
        unset KADRELO_TIMING_TRACE
      fi
      if [[ -n "${STOPS:-}" ]]; then
        # shellcheck disable=SC2086
        "$build/bench/machine_stop" $STOPS "$stops" &
        stopper=$!
      fi
      ok=0
      # Verbose, so that a passing run's output shows the tries it played again.
      ctest --test-dir "$build" -R "^${name}\$" -FA '.*' -V >"$log" 2>&1 || ok=$?
      for helper in $probe $stopper; do
        kill "$helper" 2>/dev/null || true
        wait "$helper" || true
      done
      # Tries the test played again because the machine itself stopped
      # while they played: noted, with the run's output kept.
      again=$(grep -c "playing it again" "$log" || true)
      if ((again)); then
        echo "$(date -Is) $name again $again" >>"$counts"
        keep_run cp "$counts.again-$(grep -c " again [0-9]*$" "$counts")"
      fi
      if ((ok == 0)); then
        echo "$(date -Is) $name pass" >>"$counts"
      else
        echo "$(date -Is) $name fail" >>"$counts"
        n=$(grep -c " fail$" "$counts")
        keep_run mv "$counts.fail-$n"
        echo "$name failed: $counts.fail-$n.log"
        # A failed test may leave the server broken; start it afresh.
        "${script[$server]}" start "${dir[$server]}"
      fi
      rm -f "$log" "$trace" "$stalls" "$stops"
    done
    "${script[$server]}" stop "${dir[$server]}"
  done
  ((left)) || break
done
