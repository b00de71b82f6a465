#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts or stops a private, headless PulseAudio server for the tests.
#
#   scripts/pulse-test-server.sh start DIR   start it, with everything under DIR
#   scripts/pulse-test-server.sh stop DIR    stop the server started there
#   scripts/pulse-test-server.sh kill DIR    kill it outright, as a crash would
#   scripts/pulse-test-server.sh env DIR     print the client environment
#
# The server reads and writes nothing outside DIR and loads no hardware
# modules. It has three devices, all 44000 Hz s16le stereo:
#   kadrelo_mic_feed  a null sink that tests play "microphone" sound into
#   kadrelo_mic       a capture source fed by it (a remap of its monitor), the default source
#   kadrelo_speaker   the "loudspeaker" null sink, the default sink; tests record its monitor
# Clients reach it with PULSE_SERVER=unix:DIR/native and PULSE_COOKIE=DIR/cookie.
# Its command line (what pactl cannot do, such as changing a device's
# description) takes commands written to the socket DIR/cli.
set -euo pipefail

action=${1:-}
dir=${2:-}
if [[ -z "$action" || -z "$dir" ]]; then
  echo "usage: $0 start|stop|kill|env DIR" >&2
  exit 2
fi
# One spelling of the folder, so that stop recognises what start began.
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# libpulse splits its server list at spaces, and a unix socket path has room
# for 107 bytes; the longest one here is DIR/native.
if [[ "$dir" == *[[:space:]]* ]] || ((${#dir} > 100)); then
  echo "$0: '$dir' must be free of spaces and at most 100 bytes long" >&2
  exit 2
fi

client_env() {
  echo "PULSE_SERVER=unix:$dir/native"
  echo "PULSE_COOKIE=$dir/cookie"
  echo "PULSE_CLIENTCONFIG=$dir/client.conf"
}

# The pid in DIR/pid, if any. The file may be stale: left by a server that
# crashed or a machine that rebooted, its number since given to anything.
recorded_pid() {
  local pid=""
  if [[ -f "$dir/pid" ]]; then read -r pid < "$dir/pid" || true; fi
  if [[ "$pid" =~ ^[0-9]+$ ]]; then echo "$pid"; fi
}

# True while PID is the server started here: the pulseaudio program, running
# this folder's startup script. A process that has ended but not been
# collected yet has no program any more and counts as gone.
is_ours() {
  local exe arg args=()
  exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 1
  [[ "${exe##*/}" == pulseaudio* ]] || return 1
  { mapfile -d '' -t args < "/proc/$1/cmdline"; } 2>/dev/null || return 1
  for arg in "${args[@]}"; do
    [[ "$arg" != "$dir/default.pa" ]] || return 0
  done
  return 1
}

# Waits up to $2 tenths of a second for the server PID to be gone.
gone_within() {
  for _ in $(seq "$2"); do
    is_ours "$1" || return 0
    sleep 0.1
  done
  ! is_ours "$1"
}

# Asks the server to end; forces it only when it will not within 5 s.
stop_server() {
  local pid
  pid=$(recorded_pid)
  if [[ -n "$pid" ]] && is_ours "$pid"; then
    kill "$pid" 2>/dev/null || true
    if ! gone_within "$pid" 50; then
      echo "$0: the test sound server ($pid) did not end within 5 s; killing it" >&2
      kill -9 "$pid" 2>/dev/null || true
      gone_within "$pid" 20 || true
    fi
  fi
  rm -f "$dir/pid"
}

case "$action" in
  env)
    client_env
    ;;
  stop)
    stop_server
    ;;
  kill)
    pid=$(recorded_pid)
    if [[ -n "$pid" ]] && is_ours "$pid"; then
      kill -9 "$pid" 2>/dev/null || true
      gone_within "$pid" 20 || true
    fi
    rm -f "$dir/pid"
    ;;
  start)
    stop_server
    mkdir -p "$dir/home" "$dir/runtime" "$dir/state"
    chmod 700 "$dir/runtime"
    rm -f "$dir/native"
    cat > "$dir/daemon.conf" <<EOF
daemonize = no
exit-idle-time = -1
flat-volumes = no
realtime-scheduling = yes
realtime-priority = 5
high-priority = yes
nice-level = -11
default-sample-format = s16le
default-sample-rate = 44000
alternate-sample-rate = 44000
default-sample-channels = 2
resample-method = trivial
EOF
    cat > "$dir/client.conf" <<EOF
autospawn = no
EOF
    cat > "$dir/default.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-cli-protocol-unix socket=$dir/cli
load-module module-null-sink sink_name=kadrelo_mic_feed rate=44000 format=s16le channels=2 norewinds=1 sink_properties=device.description=Microphone-feed
load-module module-remap-source source_name=kadrelo_mic master=kadrelo_mic_feed.monitor remix=no source_properties=device.description=Test-microphone
load-module module-null-sink sink_name=kadrelo_speaker rate=44000 format=s16le channels=2 norewinds=1 sink_properties=device.description=Test-loudspeaker
set-default-sink kadrelo_speaker
set-default-source kadrelo_mic
EOF
    # Real-time scheduling when we may have it, so that a busy machine (a
    # parallel build, say) does not starve the server into gaps.
    rt=()
    if chrt -r 5 true 2>/dev/null; then rt=(chrt -r 5); fi
    env -i PATH="$PATH" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home" \
      PULSE_CONFIG="$dir/daemon.conf" PULSE_STATE_PATH="$dir/state" PULSE_RUNTIME_PATH="$dir/runtime" \
      PULSE_COOKIE="$dir/cookie" PULSE_CLIENTCONFIG="$dir/client.conf" \
      setsid "${rt[@]}" pulseaudio -n -F "$dir/default.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --log-target=stderr --log-level=notice </dev/null >"$dir/server.log" 2>&1 &
    echo $! > "$dir/pid"
    # Ready once a client gets an answer.
    eval "$(client_env | sed 's/^/export /')"
    for _ in $(seq 100); do
      if [[ -S "$dir/native" ]] && HOME="$dir/home" pactl info >/dev/null 2>&1; then
        # The pid must be the server's own (setsid and chrt hand over to it),
        # or stop would never end it.
        if is_ours "$(recorded_pid)"; then exit 0; fi
        echo "$0: the test sound server answers, but $dir/pid does not name it; it is left running" >&2
        exit 1
      fi
      if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then break; fi
      sleep 0.05
    done
    echo "the test sound server did not start; its log:" >&2
    cat "$dir/server.log" >&2
    stop_server
    exit 1
    ;;
  *)
    echo "unknown action: $action" >&2
    exit 2
    ;;
esac
