#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts or stops a private, headless PipeWire server (with its PulseAudio
# front end, pipewire-pulse, and the wireplumber session manager) for the
# tests, the PipeWire counterpart of pulse-test-server.sh.
#
#   scripts/pipewire-test-server.sh start DIR   start it, with everything under DIR
#   scripts/pipewire-test-server.sh stop DIR    stop what was started there
#   scripts/pipewire-test-server.sh kill DIR    kill the server outright, as a crash would
#   scripts/pipewire-test-server.sh env DIR     print the client environment
#
# The processes read their configuration from DIR (beside the system's
# defaults), keep their sockets and state in DIR and talk over a session
# bus of their own; no hardware is opened. The graph runs at 44000 Hz and,
# apart from that, as PipeWire's defaults set it up on a desktop (outside a
# virtual machine it recognises: inside one, its defaults keep the graph
# cycle at 1024 frames or more); KADRELO_PIPEWIRE_MIN_QUANTUM=N keeps it at
# N frames or more instead. The devices are the PulseAudio server's:
#   kadrelo_mic_feed  a null sink that tests play "microphone" sound into
#   kadrelo_mic       a capture source fed by it (a remap of its monitor), the default source
#   kadrelo_speaker   the "loudspeaker" null sink, the default sink; tests record its monitor
# Clients reach it with PULSE_SERVER=unix:DIR/native.
set -euo pipefail

action=${1:-}
dir=${2:-}
if [[ -z "$action" || -z "$dir" ]]; then
  echo "usage: $0 start|stop|kill|env DIR" >&2
  exit 2
fi
if [[ -n "${KADRELO_PIPEWIRE_MIN_QUANTUM:-}" && ! "$KADRELO_PIPEWIRE_MIN_QUANTUM" =~ ^[1-9][0-9]{0,4}$ ]]; then
  echo "$0: KADRELO_PIPEWIRE_MIN_QUANTUM must be a number of frames" >&2
  exit 2
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# libpulse splits its server list at spaces, and a unix socket path has room
# for 107 bytes; the longest one here is the core's.
if [[ "$dir" == *[[:space:]]* ]] || ((${#dir} > 72)); then
  echo "$0: '$dir' must be free of spaces and at most 72 bytes long" >&2
  exit 2
fi

# The processes in the order they start; each one's pid file is
# DIR/pids/NAME holding "pid start-time", the start time telling a recycled
# pid from ours.
processes=(dbus pipewire wireplumber pipewire-pulse)
servers=(pipewire wireplumber pipewire-pulse)

client_env() {
  echo "PULSE_SERVER=unix:$dir/native"
  echo "PULSE_COOKIE=$dir/cookie"
  echo "PULSE_CLIENTCONFIG=$dir/client.conf"
}

# The start time of a live process, in clock ticks after boot (field 22 of
# its stat; the name before it may hold spaces, so count after its ")").
# One that has ended but waits for its parent to collect it counts as gone.
start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  [[ "$1" != Z ]] || return 1
  echo "${20}"
}

# The pid of NAME if it is still the process we started, else nothing.
our_pid() {
  local file=$dir/pids/$1 pid started now
  [[ -f "$file" ]] || return 0
  read -r pid started < "$file" || return 0
  now=$(start_time "$pid") || return 0
  [[ "$now" == "$started" ]] && echo "$pid"
  return 0
}

# Starts a command in a session of its own, with only the environment given,
# and records it as NAME.
launch() {
  local name=$1
  shift
  setsid env -i "$@" </dev/null >"$dir/$name.log" 2>&1 &
  local pid=$!
  echo "$pid $(start_time "$pid")" > "$dir/pids/$name"
}

# Ends NAME gently, forcibly if it will not go.
end_process() {
  local pid
  pid=$(our_pid "$1")
  if [[ -n "$pid" ]]; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      [[ -n "$(our_pid "$1")" ]] || break
      sleep 0.1
    done
    pid=$(our_pid "$1")
    if [[ -n "$pid" ]]; then kill -9 "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$dir/pids/$1"
}

stop_all() {
  local i
  # Clients of the core first, the bus last.
  for ((i = ${#processes[@]} - 1; i >= 0; i--)); do end_process "${processes[i]}"; done
}

kill_servers() {
  local pids=() name pid
  for name in "${servers[@]}"; do
    pid=$(our_pid "$name")
    [[ -n "$pid" ]] && pids+=("$pid")
  done
  # All at once, so that none of them sees another go first.
  if ((${#pids[@]})); then kill -9 "${pids[@]}" 2>/dev/null || true; fi
  for name in "${servers[@]}"; do rm -f "$dir/pids/$name"; done
  # The bus is not the sound server, a crash would leave it be; it goes
  # with the next start or stop, or now if there will be none.
  end_process dbus
}

write_config() {
  mkdir -p "$dir/home" "$dir/runtime" "$dir/state" "$dir/pids" \
    "$dir/config/pipewire/pipewire.conf.d" "$dir/config/pipewire/pipewire-pulse.conf.d" \
    "$dir/config/wireplumber/main.lua.d" "$dir/config/wireplumber/bluetooth.lua.d"
  chmod 700 "$dir/runtime"
  cat > "$dir/config/pipewire/pipewire.conf.d/kadrelo-test.conf" <<EOF
context.properties = {
    default.clock.rate = 44000
    default.clock.allowed-rates = [ 44000 ]
${KADRELO_PIPEWIRE_MIN_QUANTUM:+    default.clock.min-quantum = $KADRELO_PIPEWIRE_MIN_QUANTUM}
}
EOF
  cat > "$dir/config/pipewire/pipewire-pulse.conf.d/kadrelo-test.conf" <<EOF
pulse.properties = {
    server.address = [ "unix:$dir/native" ]
}
EOF
  # No hardware: the test devices are the only ones.
  cat > "$dir/config/wireplumber/main.lua.d/51-kadrelo-test.lua" <<EOF
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
EOF
  cat > "$dir/config/wireplumber/bluetooth.lua.d/51-kadrelo-test.lua" <<EOF
bluez_monitor.enabled = false
EOF
  cat > "$dir/dbus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  cat > "$dir/client.conf" <<EOF
autospawn = no
EOF
}

# True once the server answers and has the devices, with the defaults set.
ready() {
  [[ -S "$dir/native" ]] || return 1
  local info sinks sources
  info=$(HOME="$dir/home" pactl info 2>/dev/null) || return 1
  sinks=$(HOME="$dir/home" pactl list short sinks 2>/dev/null) || return 1
  sources=$(HOME="$dir/home" pactl list short sources 2>/dev/null) || return 1
  grep -q $'\tkadrelo_mic_feed\t' <<<"$sinks" && grep -q $'\tkadrelo_speaker\t' <<<"$sinks" &&
    grep -q $'\tkadrelo_mic\t' <<<"$sources" &&
    grep -qx 'Default Sink: kadrelo_speaker' <<<"$info" && grep -qx 'Default Source: kadrelo_mic' <<<"$info"
}

# True while all that has been launched so far runs.
alive() {
  local name
  for name in "${processes[@]}"; do
    [[ ! -f "$dir/pids/$name" || -n "$(our_pid "$name")" ]] || return 1
  done
}

fail() {
  echo "the test sound server did not start ($1); its logs:" >&2
  local name
  for name in "${processes[@]}"; do
    echo "--- $name" >&2
    cat "$dir/$name.log" >&2 2>/dev/null || true
  done
  stop_all
  exit 1
}

# Waits up to $1 tenths of a second for the command after it to succeed.
await() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    if "$@"; then return 0; fi
    alive || return 1
    sleep 0.1
  done
  return 1
}

case "$action" in
  env)
    client_env
    ;;
  stop)
    stop_all
    ;;
  kill)
    kill_servers
    ;;
  start)
    stop_all
    write_config
    # What a crashed run may have left behind.
    rm -rf "$dir/native" "$dir/bus" "$dir/runtime/"*
    base=(PATH="$PATH" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config"
      XDG_STATE_HOME="$dir/state" XDG_DATA_HOME="$dir/home/data" XDG_CACHE_HOME="$dir/home/cache"
      DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus")
    launch dbus "${base[@]}" dbus-daemon --config-file="$dir/dbus.conf" --nofork --nopidfile
    await 50 test -S "$dir/bus" || fail "no session bus"
    launch pipewire "${base[@]}" pipewire
    await 100 test -S "$dir/runtime/pipewire-0" || fail "no PipeWire core"
    launch wireplumber "${base[@]}" wireplumber
    launch pipewire-pulse "${base[@]}" pipewire-pulse
    eval "$(client_env | sed 's/^/export /')"
    p() { HOME="$dir/home" pactl "$@" >/dev/null 2>&1; }
    await 100 p info || fail "no answer from pipewire-pulse"
    # The devices belong to pipewire-pulse, as a user's loaded modules do,
    # and go with it.
    p load-module module-null-sink sink_name=kadrelo_mic_feed rate=44000 format=s16le channels=2 \
      sink_properties=device.description=Microphone-feed || fail "no microphone feed"
    p load-module module-remap-source source_name=kadrelo_mic master=kadrelo_mic_feed.monitor remix=no \
      source_properties=device.description=Test-microphone || fail "no microphone"
    p load-module module-null-sink sink_name=kadrelo_speaker rate=44000 format=s16le channels=2 \
      sink_properties=device.description=Test-loudspeaker || fail "no loudspeaker"
    # wireplumber takes the defaults up once it has seen the devices.
    defaults() { p set-default-sink kadrelo_speaker && p set-default-source kadrelo_mic && ready; }
    await 100 defaults ||
      fail "the devices or the defaults did not appear"
    ;;
  *)
    echo "unknown action: $action" >&2
    exit 2
    ;;
esac
