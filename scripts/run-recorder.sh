#!/usr/bin/env bash
# Runs the recorder for the demo installation of scripts/run-server.sh:
# builds pqtal-recorder and the call player pqtal-sipcall, and runs the
# recorder in the foreground, capturing on loopback. The server's recording
# client library (installed and configured by run-server.sh) reaches it on
# 127.0.0.1:PQTAL_RECORDER_PORT (default 5090).
#
#   sudo scripts/run-recorder.sh [DEMO_DIR]
#
# Live capture needs root or CAP_NET_RAW. Started through sudo, the demo is
# that of the user who ran sudo (DEMO_DIR defaults to their
# $PQTAL_DEMO_DIR, else ~/pqtal-demo), the build runs as that user, and so
# does the recorder, with CAP_NET_RAW as its only privilege: the audio files
# belong to the demo's owner, who can play them and whose server deletes
# them. Audio files must lie in the demo's audio directory. Ctrl+C stops it,
# completing every running recording.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PQTAL_BUILD_DIR:-$root/build}/release"
port="${PQTAL_RECORDER_PORT:-5090}"

# Who the demo belongs to: the user behind sudo, else whoever runs this.
as_user=()
home="$HOME"
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  home="$(getent passwd "$SUDO_USER" | cut -d: -f6)"
  as_user=(setpriv --reuid="$(id -u "$SUDO_USER")" --regid="$(id -g "$SUDO_USER")" --init-groups)
fi
demo="${1:-${PQTAL_DEMO_DIR:-$home/pqtal-demo}}"

bash "$root/scripts/install-deps.sh"
if [ "${#as_user[@]}" -gt 0 ]; then
  build_as=(runuser -u "$SUDO_USER" --)
else
  build_as=()
fi
"${build_as[@]}" cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
"${build_as[@]}" cmake --build "$build" -j"$(nproc)" --target pqtal-recorder pqtal-sipcall

audio="$demo/install/audio"
if [ ! -d "$audio" ]; then
  echo "run-recorder.sh: $audio does not exist; run scripts/run-server.sh first" >&2
  exit 1
fi
echo "Recording into $audio; control port 127.0.0.1:$port"
if [ "${#as_user[@]}" -gt 0 ]; then
  as_user+=(--inh-caps=+net_raw --ambient-caps=+net_raw --)
fi
exec "${as_user[@]}" "$build/components/recorder/pqtal-recorder" --interface lo --filter udp \
  --listen "127.0.0.1:$port" --audio-root "$audio"
