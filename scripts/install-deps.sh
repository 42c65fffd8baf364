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
  libinih-dev samba-common-bin libjsoncpp-dev zlib1g-dev
  libcpp-httplib-dev libssl-dev libcrypt-dev
  chromium chromium-driver python3-selenium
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
# A package the configured sources do not offer (chromium and
# chromium-driver for the browser test, for example) is named plainly here
# instead of in apt-get's general failure.
unavailable=()
for p in "${missing[@]}"; do
  candidate="$(apt-cache policy "$p" 2>/dev/null | awk '/Candidate:/ {print $2}')"
  if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then unavailable+=("$p"); fi
done
if [ ${#unavailable[@]} -gt 0 ]; then
  echo "install-deps.sh: not available from the configured Debian sources: ${unavailable[*]}" >&2
  echo "install-deps.sh: enable Debian 12's main archive and security updates, then run again" >&2
  exit 1
fi
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
