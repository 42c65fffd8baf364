#!/usr/bin/env bash
# The run command: installs the packages, builds, creates a demo
# installation (once) and runs PQTalSvr in the foreground with its menu.
#
#   scripts/run-server.sh [DEMO_DIR]
#
# DEMO_DIR (default $PQTAL_DEMO_DIR, else $HOME/pqtal-demo) receives
# everything the server needs, so it runs without root:
#   install/        the installation directory: bin/PQTalSvr, config/,
#                   log/, run/PQTalSvr.ior, data/ (database, spool), audio/
#   registry/       the registry (PQTAL_REGISTRY_DIR)
#   odbc/           the driver manager's files (ODBCSYSINI) with the SQLite
#                   data source "PQTalSvrDB"
#   events.log      the application events (PQTAL_EVENT_SINK)
# The programs (and the schema scripts, share/pqtal/db) are installed into
# install/ by `cmake --install` on every run. A second run reuses the
# installation and keeps its data; only the programs are refreshed. The ORB
# listens on PQTAL_DEMO_PORT (default 59003).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PQTAL_BUILD_DIR:-$root/build}/release"
demo="${1:-${PQTAL_DEMO_DIR:-$HOME/pqtal-demo}}"
port="${PQTAL_DEMO_PORT:-59003}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(PQTalSvr pqtal pqtal-reg pqtal-db-schema)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

mkdir -p "$demo"
demo="$(cd "$demo" && pwd)"
install="$demo/install"
cmake --install "$build" --prefix "$install" >/dev/null
export PQTAL_REGISTRY_DIR="$demo/registry"
export ODBCSYSINI="$demo/odbc"
export ODBCINI="$demo/odbc/user-odbc.ini"
export PQTAL_EVENT_SINK="file:$demo/events.log"

if [ ! -f "$demo/.installed" ]; then
  echo "Creating the demo installation in $demo"
  # Debug levels 1-5: level 5 runs the program in the foreground. References
  # carry the loopback address: the demo is reached from this machine. For
  # desktops elsewhere, set the machine's host name as "IOR Hostname".
  bash "$root/scripts/make-installation.sh" create "$demo" \
    --reg-tool "$install/bin/pqtal-reg" --schema-tool "$install/bin/pqtal-db-schema" \
    --debug-range 1-5 --log-paths --retention --audio --ior-host 127.0.0.1 --port "$port"
  touch "$demo/.installed"
else
  echo "Using the demo installation in $demo (its data is kept)"
  # A demo made by an earlier version may lack tables added since.
  "$install/bin/pqtal-db-schema" --dsn PQTalSvrDB \
    --config "$install/config/PQTalSvr.cfg" --add-missing
fi

cat <<EOF

PQTalSvr starts in the foreground; its menu: D dumps the active recordings,
Q (or Ctrl+C) stops it. From another terminal:

  PQTAL_INSTALL_DIR=$install $install/bin/pqtal getGlobalID

(the client reads the object reference from $install/run/PQTalSvr.ior).
Logs: $install/log/, events: $demo/events.log

EOF
exec "$install/bin/PQTalSvr"
