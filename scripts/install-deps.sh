#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the server need.
# Idempotent: does nothing when all packages are present; refreshes the
# package lists only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  omniidl libomniorb4-dev omniorb libssl-dev openssl
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql sqlite3
  postgresql slapd ldap-utils libldap-dev
  libsystemd-dev libacl1-dev acl dbus
  libpcap-dev libosip2-dev libsndfile1-dev
  libinih-dev samba-common-bin libjsoncpp-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
