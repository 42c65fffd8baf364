#!/usr/bin/env bash
# Sets up a PQTalSvr installation that needs no root: the one place that
# knows its layout, used by the run command (scripts/run-server.sh), the
# server's process tests and the ODBC tests' world.
#
#   make-installation.sh drivers FILE
#       Writes the driver manager's driver file (odbcinst.ini) with the
#       installed SQLite ("SQLite3") and, when installed, PostgreSQL
#       ("PostgreSQL Unicode") drivers.
#
#   make-installation.sh create DIR --reg-tool PATH [options]
#       DIR/install/     bin/ config/PQTalSvr.cfg log/ run/ data/ audio/
#       DIR/registry/    the registry (PQTAL_REGISTRY_DIR), owner only
#       DIR/odbc/        the driver manager's files (ODBCSYSINI): odbcinst.ini,
#                        odbc.ini with the SQLite data source "PQTalSvrDB",
#                        an empty user-odbc.ini (ODBCINI)
#     and the registry's Config value "Install directory" and Setup values
#     "IOR Hostname" and "OmniOrbUsePort".
#     Options:
#       --reg-tool PATH     the pqtal-reg program (required)
#       --debug-range R     the [Debug Log] range (default 1-5: foreground)
#       --log-paths         name the program and debug log files in install/log
#       --retention         write the [Database Data] retention defaults (7, 30)
#       --database FILE     the SQLite database (default DIR/install/data/pqtal.db)
#       --ior-host HOST     "IOR Hostname" (default 127.0.0.1)
#       --port N            "OmniOrbUsePort" (default 59003)
#       --audio             "Audio Directory" = DIR/install/audio
#       --allowed-clients L "Allowed Client Networks" = L (networks such as
#                           "127.0.0.0/8 ::1/128"); default: not set, everyone
#       --schema-tool PATH  create the schema with this pqtal-db-schema
#
# The commands run pqtal-reg and pqtal-db-schema with the installation's
# own registry and driver-manager files; the caller's environment is not
# changed.
set -euo pipefail

find_driver() {  # file name -> full path of the installed ODBC driver, or nothing
  ls /usr/lib/*/odbc/"$1" /usr/lib/odbc/"$1" 2>/dev/null | head -n 1 || true
}

write_drivers() {  # odbcinst.ini path
  local sqlite postgres
  sqlite="$(find_driver libsqlite3odbc.so)"
  [ -n "$sqlite" ] || { echo "the SQLite ODBC driver (libsqlite3odbc.so) is not installed" >&2; exit 1; }
  postgres="$(find_driver psqlodbcw.so)"
  {
    printf '[SQLite3]\nDriver=%s\n' "$sqlite"
    if [ -n "$postgres" ]; then
      printf '\n[PostgreSQL Unicode]\nDriver=%s\n' "$postgres"
    fi
  } >"$1"
}

create() {
  local dir="${1:?directory}"
  shift
  local reg_tool="" debug_range="1-5" log_paths=0 retention=0 database="" ior_host="127.0.0.1"
  local port=59003 audio=0 schema_tool="" allowed_clients=""
  while [ "$#" -gt 0 ]; do
    case "$1" in
      --reg-tool) reg_tool="$2"; shift 2 ;;
      --debug-range) debug_range="$2"; shift 2 ;;
      --log-paths) log_paths=1; shift ;;
      --retention) retention=1; shift ;;
      --database) database="$2"; shift 2 ;;
      --ior-host) ior_host="$2"; shift 2 ;;
      --port) port="$2"; shift 2 ;;
      --audio) audio=1; shift ;;
      --allowed-clients) allowed_clients="$2"; shift 2 ;;
      --schema-tool) schema_tool="$2"; shift 2 ;;
      *) echo "make-installation.sh: unknown option $1" >&2; exit 2 ;;
    esac
  done
  [ -n "$reg_tool" ] || { echo "make-installation.sh: --reg-tool is required" >&2; exit 2; }

  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
  local install="$dir/install" odbc="$dir/odbc" registry="$dir/registry"
  [ -n "$database" ] || database="$install/data/pqtal.db"
  # The database's directory is left to the caller: a test may create it later.
  mkdir -p "$install"/{bin,config,log,run,data,audio} "$odbc"
  mkdir -p -m 700 "$registry"

  write_drivers "$odbc/odbcinst.ini"
  : >"$odbc/user-odbc.ini"
  cat >"$odbc/odbc.ini" <<INI
[ODBC Data Sources]
PQTalSvrDB=SQLite3

[PQTalSvrDB]
Driver=SQLite3
Database=$database
Timeout=100000
JournalMode=WAL

INI

  local config="$install/config/PQTalSvr.cfg"
  {
    if [ "$log_paths" -eq 1 ]; then
      printf '[Program Log]\nPath=%s\n\n' "$install/log/PQTalSvr.log"
      printf '[Debug Log]\nPath=%s\nRange=%s\n' "$install/log/PQTalSvr.dbg" "$debug_range"
    else
      printf '[Debug Log]\nRange=%s\n' "$debug_range"
    fi
    if [ "$retention" -eq 1 ]; then
      printf '\n[Database Data]\nNumber of Days to Save=7\nNumber of Days to Expire=30\n'
    fi
  } >"$config"

  local -a env=(env PQTAL_REGISTRY_DIR="$registry" ODBCSYSINI="$odbc" ODBCINI="$odbc/user-odbc.ini")
  local key='HKLM\SOFTWARE\Brenvik\Pelloq TALVEN Server'
  "${env[@]}" "$reg_tool" add "$key\\Config" /v "Install directory" /t REG_SZ /d "$install" /f >/dev/null
  "${env[@]}" "$reg_tool" add "$key\\Setup" /v "IOR Hostname" /t REG_SZ /d "$ior_host" /f >/dev/null
  "${env[@]}" "$reg_tool" add "$key\\Setup" /v "OmniOrbUsePort" /t REG_DWORD /d "$port" /f >/dev/null
  if [ "$audio" -eq 1 ]; then
    "${env[@]}" "$reg_tool" add "$key\\Setup" /v "Audio Directory" /t REG_SZ /d "$install/audio" /f >/dev/null
  fi
  if [ -n "$allowed_clients" ]; then
    "${env[@]}" "$reg_tool" add "$key\\Setup" /v "Allowed Client Networks" /t REG_SZ /d "$allowed_clients" /f >/dev/null
  fi
  if [ -n "$schema_tool" ]; then
    "${env[@]}" "$schema_tool" --dsn PQTalSvrDB --config "$config"
  fi
}

action="${1:?drivers or create}"
shift
case "$action" in
  drivers) write_drivers "${1:?odbcinst.ini path}" ;;
  create) create "$@" ;;
  *) echo "make-installation.sh: unknown action $action" >&2; exit 2 ;;
esac
