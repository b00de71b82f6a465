# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmark scripts: a scratch folder, a private sound server
# in it (its environment exported), the processes a script starts in the
# background, and a cleanup on exit that ends them all and the server.
#
#   bench_server_start PREFIX    sets work, server, server_name; starts the server
#   spawn COMMAND...             starts COMMAND in the background; its pid in $last
#   finish PID [SIGNAL]          ends one that spawn started (SIGTERM, or SIGNAL)
#   record_clicks PREFIX         records the microphone feed and the loudspeaker
#                                (amplify_recorder PREFIX) while $work/clicks.raw,
#                                $CLICKS clicks, plays into the microphone
#
# SERVER=pulseaudio (the default) or SERVER=pipewire picks the server; both
# offer the same devices under the same names.

bench_server_start() {
  case "${SERVER:-pulseaudio}" in
    pulseaudio) server_script=$here/scripts/pulse-test-server.sh; server_name=PulseAudio ;;
    pipewire) server_script=$here/scripts/pipewire-test-server.sh; server_name="PipeWire (pipewire-pulse)" ;;
    *) echo "SERVER must be pulseaudio or pipewire, not '$SERVER'" >&2; exit 2 ;;
  esac
  work=$(mktemp -d "/tmp/$1-XXXXXX")
  server=$work/server
  started=()
  trap bench_server_cleanup EXIT
  "$server_script" start "$server"
  eval "$("$server_script" env "$server" | sed 's/^/export /')"
  echo "sound server: private $server_name"
}

bench_server_cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  "$server_script" stop "$server" || true
  if [[ ${KEEP:-0} == 1 ]]; then echo "recordings kept in $work"; else rm -rf "$work"; fi
}

spawn() { "$@" & last=$!; started+=("$last"); }

finish() {
  kill "-${2:-TERM}" "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  local keep=() pid
  for pid in "${started[@]}"; do [[ $pid == "$1" ]] || keep+=("$pid"); done
  started=("${keep[@]}")
}

record_clicks() {
  local prefix=$1 recorder
  spawn "$bin/amplify_recorder" "$prefix" kadrelo_mic_feed.monitor kadrelo_speaker.monitor
  recorder=$last
  sleep 0.3
  pacat --raw --device=kadrelo_mic_feed --rate=44000 --format=s16le --channels=2 --latency-msec=100 \
    "$work/clicks.raw"
  # Slow paths deliver late: wait for the last click (at most 20 s).
  for _ in $(seq 200); do
    [[ $("$bin/amplify_latency" --count "$prefix.1.raw") -ge $CLICKS ]] && break
    sleep 0.1
  done
  sleep 0.2
  finish "$recorder" INT
}
