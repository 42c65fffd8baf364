#!/usr/bin/env bash
# The ODBC tests' world: a private PostgreSQL server on a free loopback
# port, and a driver-manager configuration (ODBCSYSINI) with one SQLite and
# three PostgreSQL data sources (one of them through a test's proxy, on the
# port kept in <dir>/proxy_port), so that no test touches the system's
# /etc/odbc.ini or a system cluster.
#
#   odbc_test_env.sh setup   <dir>   start the server, write <dir>
#   odbc_test_env.sh cleanup <dir>   stop the server, remove its data
#
# <dir> receives odbcinst.ini, odbc.ini, an empty user odbc.ini, the
# registry state directory, PQTalSvr.cfg (the attribute mapping), the SQLite
# database and "ready" once everything is up. The server's data lives in a
# temporary directory owned by the postgres user (PostgreSQL refuses to run
# as root); its path is kept in <dir>/pgdata.
set -euo pipefail

action="${1:?setup or cleanup}"
dir="${2:?directory}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
pg_bin="${PQTAL_PG_BIN:-/usr/lib/postgresql/15/bin}"
pg_user=postgres
db_name=pqtaldb
db_role=pqtal
# A ';' in the password checks that it reaches the driver intact.
db_password='pq;Secret-7'

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$pg_user" -- "$@"
  else
    "$@"
  fi
}

stop_server() {
  [ -f "$dir/pgdata" ] || return 0
  local data
  data="$(cat "$dir/pgdata")"
  if [ -d "$data/data" ]; then
    as_pg "$pg_bin/pg_ctl" -D "$data/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf -- "$data"
  rm -f -- "$dir/pgdata" "$dir/ready"
}

port_free() { ! ss -Htln "sport = :$1" | grep -q .; }

setup() {
  stop_server
  rm -rf -- "$dir"
  mkdir -p "$dir/registry"

  local data
  data="$(mktemp -d /tmp/pqtal-odbc-pg.XXXXXX)"
  echo "$data" >"$dir/pgdata"
  chmod 755 "$data"
  [ "$(id -u)" -ne 0 ] || chown "$pg_user" "$data"
  as_pg "$pg_bin/initdb" -D "$data/data" -U "$pg_user" -E UTF8 --no-locale \
    --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1

  # Another suite may be starting its own server at the same moment: try
  # ports until one start succeeds.
  local port="" attempt candidate
  for attempt in $(seq 1 20); do
    candidate=$((20000 + RANDOM % 30000))
    port_free "$candidate" || continue
    if as_pg "$pg_bin/pg_ctl" -D "$data/data" -w -t 60 -l "$data/server.log" \
        -o "-p $candidate -k $data -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null; then
      port="$candidate"
      break
    fi
  done
  [ -n "$port" ] || { echo "PostgreSQL did not start" >&2; cat "$data/server.log" >&2 || true; exit 1; }

  # A port for a test's fault-injecting proxy in front of the server; the
  # test listens on it itself, so it is only checked to be free now.
  local proxy_port=""
  for attempt in $(seq 1 20); do
    candidate=$((20000 + RANDOM % 30000))
    if [ "$candidate" -ne "$port" ] && port_free "$candidate"; then
      proxy_port="$candidate"
      break
    fi
  done
  [ -n "$proxy_port" ] || { echo "no free port for the proxy" >&2; exit 1; }
  echo "$proxy_port" >"$dir/proxy_port"

  as_pg "$pg_bin/psql" -h "$data" -p "$port" -U "$pg_user" -d postgres -v ON_ERROR_STOP=1 -q \
    -c "CREATE ROLE $db_role LOGIN PASSWORD '$db_password'" \
    -c "CREATE DATABASE $db_name OWNER $db_role ENCODING 'UTF8' TEMPLATE template0" >/dev/null

  # The driver file as every installation has it.
  bash "$root/scripts/make-installation.sh" drivers "$dir/odbcinst.ini"
  grep -q '^\[PostgreSQL Unicode\]' "$dir/odbcinst.ini" || {
    echo "ODBC driver psqlodbcw.so not installed" >&2
    exit 1
  }

  local encoded
  encoded="$(printf '%s' "$db_password" | base64 -w0)"
  cat >"$dir/odbc.ini" <<INI
[ODBC Data Sources]
PQTalOdbcSqlite=SQLite3
PQTalOdbcPg=PostgreSQL Unicode
PQTalOdbcPgProxy=PostgreSQL Unicode
PQTalOdbcDown=PostgreSQL Unicode

[PQTalOdbcSqlite]
Driver=SQLite3
Database=$dir/sqlite.db
Timeout=100000
JournalMode=WAL
SyncPragma=NORMAL

[PQTalOdbcPg]
Driver=PostgreSQL Unicode
Servername=127.0.0.1
Port=$port
Database=$db_name
BVKUID=$db_role
BVKPWD=$encoded

[PQTalOdbcPgProxy]
Driver=PostgreSQL Unicode
Servername=127.0.0.1
Port=$proxy_port
Database=$db_name
BVKUID=$db_role
BVKPWD=$encoded
SSLmode=disable

[PQTalOdbcDown]
Driver=PostgreSQL Unicode
Servername=127.0.0.1
Port=1
Database=$db_name
BVKUID=$db_role
BVKPWD=$encoded
INI
  : >"$dir/user-odbc.ini"

  cat >"$dir/PQTalSvr.cfg" <<CFG
[Optional DSN fields]
BVKUID=UID
BVKPWD=PWD
CFG
  printf '%s\n' "$db_password" >"$dir/password"
  echo "$port" >"$dir/ready"
}

case "$action" in
  setup) setup ;;
  cleanup) stop_server ;;
  *) echo "unknown action $action" >&2; exit 2 ;;
esac
