#!/usr/bin/env bash
# A private OpenLDAP server for the directory client: slapd from the Debian
# package with its own configuration and database in <dir>, listening on a
# loopback port, seeded with the layout (ldif/layout.ldif) and the demo
# entries (ldif/demo.ldif), and a service account for the client.
#
#   slapd_test_env.sh setup   <dir> [port]  make <dir>, seed and start the
#                                           server (a free port unless given)
#   slapd_test_env.sh stop    <dir>         stop the server, keep its data
#   slapd_test_env.sh start   <dir>         start it again on its port
#   slapd_test_env.sh ensure  <dir> [port]  start it unless it answers;
#                                           make it first when <dir> has
#                                           no server yet
#   slapd_test_env.sh cleanup <dir>         stop the server, remove <dir>
#
# <dir> receives, besides the server's files: port, uri, base_dn, bind_dn,
# password_file (the account's password as Base64 text, mode 600),
# admin_dn and admin_password (mode 600) for tests that write their own
# entries, and "ready" once the server answers. Nothing outside <dir> is
# touched; no root-only path is needed.
set -euo pipefail

action="${1:?setup, start, stop, ensure or cleanup}"
dir="${2:?directory}"
# One spelling of the directory: the server's command line names it, and
# stop_server recognises our own slapd by it.
dir="$(realpath -m -- "$dir")"
wanted_port="${3:-}"
case "$wanted_port" in
  "") ;;
  *[!0-9]*) echo "port must be a number from 1 to 65535" >&2; exit 2 ;;
  *) [ "$wanted_port" -ge 1 ] && [ "$wanted_port" -le 65535 ] ||
       { echo "port must be a number from 1 to 65535" >&2; exit 2; } ;;
esac
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
base_dn="dc=example,dc=com"
admin_dn="cn=admin,$base_dn"
bind_dn="cn=pqtalsvr,$base_dn"
export LDAPNOINIT=1

stop_server() {
  [ -f "$dir/slapd.pid" ] || return 0
  local pid
  pid="$(cat "$dir/slapd.pid" 2>/dev/null || true)"
  rm -f -- "$dir/ready"
  [ -n "$pid" ] || return 0
  # A pid file left by a server that died (or by the machine before a
  # reboot) may name another process by now: signal only our own slapd.
  if ! tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF -- "$dir/slapd.conf"; then
    rm -f -- "$dir/slapd.pid"
    return 0
  fi
  kill -INT "$pid" 2>/dev/null || true
  # slapd removes its pid file when it has shut down; the process itself
  # may be reaped later.
  for _ in $(seq 1 100); do
    [ -f "$dir/slapd.pid" ] || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f -- "$dir/slapd.pid"
}

port_free() { ! ss -Htln "sport = :$1" | grep -q .; }

answers() {
  ldapsearch -x -H "$(cat "$dir/uri")" -D "$admin_dn" -y "$dir/admin_password" \
    -b "$base_dn" -s base -LLL dn >/dev/null 2>&1
}

start_on() {  # port -> 0 when the server runs and answers
  local port="$1"
  echo "ldap://127.0.0.1:$port/" >"$dir/uri"
  slapd -f "$dir/slapd.conf" -h "ldap://127.0.0.1:$port/" -s 0 2>>"$dir/slapd.log" || return 1
  for _ in $(seq 1 100); do
    if answers; then
      echo "$port" >"$dir/port"
      echo "$port" >"$dir/ready"
      return 0
    fi
    sleep 0.05
  done
  stop_server
  return 1
}

start_server() {
  start_on "$(cat "$dir/port")" || { echo "slapd did not start again" >&2; cat "$dir/slapd.log" >&2; exit 1; }
}

setup() {
  stop_server
  rm -rf -- "$dir"
  mkdir -p "$dir/db"
  chmod 700 "$dir"

  local admin_password account_password
  admin_password="$(head -c 18 /dev/urandom | base64)"
  account_password="$(head -c 18 /dev/urandom | base64)"
  (umask 077
   printf '%s' "$admin_password" >"$dir/admin_password"
   printf '%s\n' "$(printf '%s' "$account_password" | base64 -w0)" >"$dir/password_file")

  (umask 077; cat >"$dir/slapd.conf" <<CONF
include /etc/ldap/schema/core.schema
include /etc/ldap/schema/cosine.schema
include /etc/ldap/schema/inetorgperson.schema
pidfile $dir/slapd.pid
argsfile $dir/slapd.args
modulepath /usr/lib/ldap
moduleload back_mdb
database mdb
maxsize 104857600
suffix "$base_dn"
rootdn "$admin_dn"
rootpw $(slappasswd -s "$admin_password")
directory $dir/db
index objectClass eq
index employeeNumber eq
access to attrs=userPassword by self write by anonymous auth by * none
access to dn.subtree="ou=Services,$base_dn" by dn.exact="$bind_dn" write by users read by * none
access to * by users read by * none
CONF
  )

  {
    cat <<LDIF
dn: $base_dn
objectClass: dcObject
objectClass: organization
dc: example
o: Example

dn: $bind_dn
objectClass: applicationProcess
objectClass: simpleSecurityObject
cn: pqtalsvr
description: The recording and statistics server's directory account
userPassword: $(slappasswd -s "$account_password")

LDIF
    cat "$here/ldif/layout.ldif"
    echo
    cat "$here/ldif/demo.ldif"
  } | sed "s/dc=example,dc=com/$base_dn/g" >"$dir/seed.ldif"
  slaptest -f "$dir/slapd.conf" -u -Q
  slapadd -f "$dir/slapd.conf" -l "$dir/seed.ldif" -q

  echo "$base_dn" >"$dir/base_dn"
  echo "$bind_dn" >"$dir/bind_dn"
  echo "$admin_dn" >"$dir/admin_dn"

  if [ -n "$wanted_port" ]; then
    start_on "$wanted_port" && return 0
    echo "slapd did not start on port $wanted_port" >&2; cat "$dir/slapd.log" >&2; exit 1
  fi
  # Another suite may be starting its own server at the same moment: try
  # ports until one start succeeds.
  local candidate
  for _ in $(seq 1 20); do
    candidate=$((20000 + RANDOM % 30000))
    port_free "$candidate" || continue
    start_on "$candidate" && return 0
  done
  echo "slapd did not start" >&2; cat "$dir/slapd.log" >&2 || true
  exit 1
}

case "$action" in
  setup) setup ;;
  start) start_server ;;
  stop) stop_server ;;
  ensure)
    if [ ! -f "$dir/slapd.conf" ] || [ ! -f "$dir/port" ]; then
      setup
    elif ! answers; then
      stop_server
      start_server
    fi
    ;;
  cleanup) stop_server; rm -rf -- "$dir" ;;
  *) echo "unknown action $action" >&2; exit 2 ;;
esac
