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
#   ldap/           a private slapd (configuration, database, the server's
#                   account password file) on 127.0.0.1:PQTAL_DEMO_LDAP_PORT
#                   (default 59389), seeded with the directory layout, demo
#                   configuration keys and employees; started when it is not
#                   running and left running for the next run
# A second run reuses the installation and keeps its data; only the program
# is refreshed. The ORB listens on PQTAL_DEMO_PORT (default 59003).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PQTAL_BUILD_DIR:-$root/build}/release"
demo="${1:-${PQTAL_DEMO_DIR:-$HOME/pqtal-demo}}"
port="${PQTAL_DEMO_PORT:-59003}"
ldap_port="${PQTAL_DEMO_LDAP_PORT:-59389}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(PQTalSvr pqtal pqtal-reg pqtal-db-schema)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

mkdir -p "$demo"
demo="$(cd "$demo" && pwd)"
install="$demo/install"
export PQTAL_REGISTRY_DIR="$demo/registry"
export ODBCSYSINI="$demo/odbc"
export ODBCINI="$demo/odbc/user-odbc.ini"
export PQTAL_EVENT_SINK="file:$demo/events.log"

reg() { "$build/platform/registry/pqtal-reg" "$@" >/dev/null; }

if [ ! -f "$demo/.installed" ]; then
  echo "Creating the demo installation in $demo"
  mkdir -p "$install"/{bin,config,log,run,data,audio} "$ODBCSYSINI"
  mkdir -p -m 700 "$PQTAL_REGISTRY_DIR"

  driver="$(ls /usr/lib/*/odbc/libsqlite3odbc.so /usr/lib/odbc/libsqlite3odbc.so 2>/dev/null | head -n 1 || true)"
  [ -n "$driver" ] || { echo "the SQLite ODBC driver is not installed" >&2; exit 1; }
  printf '[SQLite3]\nDriver=%s\n' "$driver" >"$ODBCSYSINI/odbcinst.ini"
  : >"$ODBCINI"
  cat >"$ODBCSYSINI/odbc.ini" <<INI
[ODBC Data Sources]
PQTalSvrDB=SQLite3

[PQTalSvrDB]
Driver=SQLite3
Database=$install/data/pqtal.db
Timeout=100000
JournalMode=WAL
INI

  # Debug levels 1-5: level 5 runs the program in the foreground.
  cat >"$install/config/PQTalSvr.cfg" <<CFG
[Program Log]
Path=$install/log/PQTalSvr.log

[Debug Log]
Path=$install/log/PQTalSvr.dbg
Range=1-5

[Database Data]
Number of Days to Save=7
Number of Days to Expire=30
CFG

  config='HKLM\SOFTWARE\Brenvik\Pelloq TALVEN Server\Config'
  setup='HKLM\SOFTWARE\Brenvik\Pelloq TALVEN Server\Setup'
  reg add "$config" /v "Install directory" /t REG_SZ /d "$install" /f
  # References carry the loopback address: the demo is reached from this
  # machine. For desktops elsewhere, set the machine's host name here.
  reg add "$setup" /v "IOR Hostname" /t REG_SZ /d "127.0.0.1" /f
  reg add "$setup" /v "OmniOrbUsePort" /t REG_DWORD /d "$port" /f
  reg add "$setup" /v "Audio Directory" /t REG_SZ /d "$install/audio" /f

  "$build/server/persistence/db/pqtal-db-schema" --dsn PQTalSvrDB \
    --config "$install/config/PQTalSvr.cfg"
  touch "$demo/.installed"
else
  echo "Using the demo installation in $demo (its data is kept)"
  # A demo made by an earlier version may lack tables added since.
  "$build/server/persistence/db/pqtal-db-schema" --dsn PQTalSvrDB \
    --config "$install/config/PQTalSvr.cfg" --add-missing
fi

# The directory: a private slapd under the demo directory, made on the first
# run and started again when it is not running; the directory client's key
# points at it.
ldap="$demo/ldap"
bash "$root/components/dir_access/slapd_test_env.sh" ensure "$ldap" "$ldap_port"
directory='HKLM\SOFTWARE\Brenvik\Pelloq TALVEN Server\Directory'
reg add "$directory" /v "URI" /t REG_SZ /d "$(cat "$ldap/uri")" /f
reg add "$directory" /v "Base DN" /t REG_SZ /d "$(cat "$ldap/base_dn")" /f
reg add "$directory" /v "Bind DN" /t REG_SZ /d "$(cat "$ldap/bind_dn")" /f
reg add "$directory" /v "Password File" /t REG_SZ /d "$ldap/password_file" /f

cp -f "$build/server/host/PQTalSvr" "$install/bin/PQTalSvr"

cat <<EOF

PQTalSvr starts in the foreground; its menu: D dumps the active recordings,
Q (or Ctrl+C) stops it. From another terminal:

  PQTAL_INSTALL_DIR=$install $build/tools/pqtal/pqtal getGlobalID

(the client reads the object reference from $install/run/PQTalSvr.ior).
Logs: $install/log/, events: $demo/events.log
Directory: $(cat "$ldap/uri") (base $(cat "$ldap/base_dn")), for example
  LDAPNOINIT=1 ldapsearch -x -H $(cat "$ldap/uri") -D $(cat "$ldap/admin_dn") \\
    -y $ldap/admin_password -b ou=Services,$(cat "$ldap/base_dn") -LLL

EOF
exec "$install/bin/PQTalSvr"
