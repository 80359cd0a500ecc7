#!/usr/bin/env bash
# Installs, with apt-get, only the Debian packages that are missing.
# Both ./run and ./test call it, so a fresh Debian 12 machine needs nothing else.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpcre2-dev pcre2-utils libssl-dev libcurl4-openssl-dev
  libblkid-dev libacl1-dev
  zip unzip p7zip-full gzip coreutils util-linux attr acl openssl
  e2fsprogs dosfstools
  rsync
  python3 python3-pyftpdlib python3-openssl python3-aiosmtpd python3-cryptography
  vsftpd
  gettext
  desktop-file-utils
  locales
  tzdata
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
echo "Installing missing packages: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
