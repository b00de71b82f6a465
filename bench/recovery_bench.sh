#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How soon the amplifier's sound is back after the sound server, the
# microphone or the loudspeaker went away and returned, on a private
# PulseAudio server and then on a private PipeWire one (each started and
# stopped here). For each server and situation, TRIES tries of: a tone
# amplified, the server killed (or the device unplugged), 1 s away, the
# server started again (or the device plugged in again), then the time from
# that return to the first sound at the loudspeaker, and to the run state
# Amplifying (see recovery_driver.cpp for what the figures include).
#
#   bench/recovery_bench.sh [TRIES] [BUILD_DIR]     (defaults: 5, build)
#
# Knobs (environment): SERVER=pulseaudio or SERVER=pipewire runs on that one
# only; SITUATIONS (server,mic,speaker) picks among them; AWAY (1.0) is the
# seconds away, TIMEOUT (10) the seconds a try waits for the sound.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
tries=${1:-5}
build=$(cd "${2:-$here/build}" && pwd)
bin=$build/bench
for tool in recovery_driver recovery_stream; do
  [[ -x $bin/$tool ]] || { echo "missing $bin/$tool: build first (cmake --build $build)" >&2; exit 2; }
done
if [[ -n ${SERVER:-} ]]; then servers=("$SERVER"); else servers=(pulseaudio pipewire); fi

status=0
for server_kind in "${servers[@]}"; do
  echo
  # A subshell per server: bench_server.sh's cleanup runs when it ends.
  (
    SERVER=$server_kind
    source "$here/bench/bench_server.sh"
    bench_server_start kadrelo-recovery
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
    "$bin/recovery_driver" --server-script "$server_script" --server-dir "$server" --stream "$bin/recovery_stream" \
      --tries "$tries" --away "${AWAY:-1.0}" --timeout "${TIMEOUT:-10}" \
      --situations "${SITUATIONS:-server,mic,speaker}"
  ) || status=1
done
exit "$status"
