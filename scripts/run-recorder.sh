#!/usr/bin/env bash
# Runs the recorder for the demo installation of scripts/run-server.sh:
# builds pqtal-recorder, the call player and the recording client library,
# puts the library and its settings beside PQTalSvr (where the server loads
# it from), and runs the recorder in the foreground, capturing on loopback.
#
#   sudo scripts/run-recorder.sh [DEMO_DIR]
#
# Live capture needs root or CAP_NET_RAW. The control port is
# PQTAL_RECORDER_PORT (default 5090); audio files must lie in the demo's
# audio directory. Ctrl+C stops it, completing every running recording.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PQTAL_BUILD_DIR:-$root/build}/release"
demo="${1:-${PQTAL_DEMO_DIR:-$HOME/pqtal-demo}}"
port="${PQTAL_RECORDER_PORT:-5090}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target pqtal-recorder pqtal-sipcall PQVoIPMonClientRec

install="$demo/install"
mkdir -p "$install/bin" "$install/audio"
cp "$build/components/recording_client/libPQVoIPMonClientRec.so" "$install/bin/"
printf 'address = 127.0.0.1:%s\ntimeout-ms = 2000\n' "$port" >"$install/bin/PQVoIPMonClientRec.conf"

exec "$build/components/recorder/pqtal-recorder" --interface lo --filter udp \
  --listen "127.0.0.1:$port" --audio-root "$install/audio"
