# Sourced by the benchmark scripts: a scratch folder, a private PulseAudio
# server in it (its environment exported), the processes a script starts in
# the background, and a cleanup on exit that ends them all and the server.
#
#   bench_server_start PREFIX    sets work, server; starts the server
#   spawn COMMAND...             starts COMMAND in the background; its pid in $last

bench_server_start() {
  work=$(mktemp -d "/tmp/$1-XXXXXX")
  server=$work/pulse
  started=()
  trap bench_server_cleanup EXIT
  "$here/scripts/pulse-test-server.sh" start "$server"
  eval "$("$here/scripts/pulse-test-server.sh" env "$server" | sed 's/^/export /')"
}

bench_server_cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  "$here/scripts/pulse-test-server.sh" stop "$server" || true
  if [[ ${KEEP:-0} == 1 ]]; then echo "recordings kept in $work"; else rm -rf "$work"; fi
}

spawn() { "$@" & last=$!; started+=("$last"); }
