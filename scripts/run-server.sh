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
# The programs (and the schema scripts, share/pqtal/db) are installed into
# install/ by `cmake --install` on every run. A second run reuses the
# installation and keeps its data; only the programs are refreshed. The ORB
# listens on PQTAL_DEMO_PORT (default 59003). The recording client library
# (install/lib) is pointed at the recorder of scripts/run-recorder.sh on
# 127.0.0.1:PQTAL_RECORDER_PORT (default 5090).
#
# Beside the server runs pqtal-web, the supervisors' web page, on
# http://127.0.0.1:PQTAL_DEMO_WEB_PORT/ (default 59080), with the demo user
# "supervisor" whose password is generated on the first run and kept,
# owner-only, in DEMO_DIR/web-demo-password; both are printed at start.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PQTAL_BUILD_DIR:-$root/build}/release"
demo="${1:-${PQTAL_DEMO_DIR:-$HOME/pqtal-demo}}"
port="${PQTAL_DEMO_PORT:-59003}"
ldap_port="${PQTAL_DEMO_LDAP_PORT:-59389}"
recorder_port="${PQTAL_RECORDER_PORT:-5090}"
web_port="${PQTAL_DEMO_WEB_PORT:-59080}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(PQTalSvr pqtal pqtal-reg pqtal-db-schema PQVoIPMonClientRec pqtal-web)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

mkdir -p "$demo"
demo="$(cd "$demo" && pwd)"
install="$demo/install"
cmake --install "$build" --prefix "$install" >/dev/null
# The recording client library's settings, beside the library where the
# server loads it (the registry holds none of them). A library and settings
# that an earlier run-recorder.sh copied beside PQTalSvr would be loaded
# first: they go.
client_library="$(find "$install" -maxdepth 3 -name libPQVoIPMonClientRec.so -not -path "$install/bin/*" | head -n 1)"
rm -f "$install/bin/libPQVoIPMonClientRec.so" "$install/bin/PQVoIPMonClientRec.conf"
printf 'address = 127.0.0.1:%s\ntimeout-ms = 2000\n' "$recorder_port" \
  >"$(dirname "$client_library")/PQVoIPMonClientRec.conf"
export PQTAL_REGISTRY_DIR="$demo/registry"
export ODBCSYSINI="$demo/odbc"
export ODBCINI="$demo/odbc/user-odbc.ini"
export PQTAL_EVENT_SINK="file:$demo/events.log"

if [ ! -f "$demo/.installed" ]; then
  echo "Creating the demo installation in $demo"
  # Debug levels 1-5: level 5 runs the program in the foreground. References
  # carry the loopback address: the demo is reached from this machine, and
  # only clients of this machine may connect. For desktops elsewhere, set
  # the machine's host name as "IOR Hostname" and add their networks to
  # "Allowed Client Networks".
  bash "$root/scripts/make-installation.sh" create "$demo" \
    --reg-tool "$install/bin/pqtal-reg" --schema-tool "$install/bin/pqtal-db-schema" \
    --debug-range 1-5 --log-paths --retention --audio --ior-host 127.0.0.1 --port "$port" \
    --allowed-clients "127.0.0.0/8 ::1/128"
  touch "$demo/.installed"
else
  echo "Using the demo installation in $demo (its data is kept)"
  # A demo made by an earlier version may lack tables added since.
  "$install/bin/pqtal-db-schema" --dsn PQTalSvrDB \
    --config "$install/config/PQTalSvr.cfg" --add-missing
  # A demo made before the setting existed: loopback clients only, as new.
  setup='HKLM\SOFTWARE\Brenvik\Pelloq TALVEN Server\Setup'
  if ! "$install/bin/pqtal-reg" query "$setup" /v "Allowed Client Networks" >/dev/null 2>&1; then
    "$install/bin/pqtal-reg" add "$setup" /v "Allowed Client Networks" /t REG_SZ \
      /d "127.0.0.0/8 ::1/128" /f >/dev/null
  fi
fi

# The directory: a private slapd under the demo directory, made on the first
# run and started again when it is not running; the directory client's key
# points at it.
ldap="$demo/ldap"
bash "$root/components/dir_access/slapd_test_env.sh" ensure "$ldap" "$ldap_port"
directory='HKLM\SOFTWARE\Brenvik\Pelloq TALVEN Server\Directory'
"$install/bin/pqtal-reg" add "$directory" /v "URI" /t REG_SZ /d "$(cat "$ldap/uri")" /f >/dev/null
"$install/bin/pqtal-reg" add "$directory" /v "Base DN" /t REG_SZ /d "$(cat "$ldap/base_dn")" /f >/dev/null
"$install/bin/pqtal-reg" add "$directory" /v "Bind DN" /t REG_SZ /d "$(cat "$ldap/bind_dn")" /f >/dev/null
"$install/bin/pqtal-reg" add "$directory" /v "Password File" /t REG_SZ /d "$ldap/password_file" /f >/dev/null

# The web page's demo user: a password made here, never a built-in one.
web_users="$install/config/pqtal-web.users"
web_password_file="$demo/web-demo-password"
if [ ! -s "$web_password_file" ] || [ ! -s "$web_users" ]; then
  (umask 077; head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$web_password_file")
  "$install/bin/pqtal-web" adduser supervisor --users "$web_users" <"$web_password_file" >/dev/null
fi
export PQTAL_INSTALL_DIR="$install"
"$install/bin/pqtal-web" serve --listen 127.0.0.1 --port "$web_port" --users "$web_users" \
  --audio-dir "$install/audio" >"$install/log/pqtal-web.out" 2>&1 &
web_pid=$!
trap 'kill "$web_pid" 2>/dev/null || true' EXIT

cat <<EOF

Supervisors' web page: http://127.0.0.1:$web_port/
  user: supervisor   password: $(cat "$web_password_file")
  (more users: $install/bin/pqtal-web adduser NAME --users $web_users;
   its output: $install/log/pqtal-web.out)

PQTalSvr starts in the foreground; its menu: D dumps the active recordings,
Q (or Ctrl+C) stops it. From another terminal:

  PQTAL_INSTALL_DIR=$install $install/bin/pqtal getGlobalID

(the client reads the object reference from $install/run/PQTalSvr.ior).
Recordings: start the recorder (sudo scripts/run-recorder.sh $demo) and see
"Recording calls through the demo" in README.md; audio files go to
$install/audio, the recording client reaches the recorder on 127.0.0.1:$recorder_port.
Logs: $install/log/, events: $demo/events.log
Directory: $(cat "$ldap/uri") (base $(cat "$ldap/base_dn")), for example
  LDAPNOINIT=1 ldapsearch -x -H $(cat "$ldap/uri") -D $(cat "$ldap/admin_dn") \\
    -y $ldap/admin_password -b ou=Services,$(cat "$ldap/base_dn") -LLL

EOF
"$install/bin/PQTalSvr"
