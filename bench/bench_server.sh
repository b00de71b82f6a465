# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmark scripts: a scratch folder, a private sound server
# in it (its environment exported), the processes a script starts in the
# background, and a cleanup on exit that ends them all and the server.
#
#   bench_server_start PREFIX    sets work, server, server_name; starts the server
#   spawn COMMAND...             starts COMMAND in the background; its pid in $last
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
