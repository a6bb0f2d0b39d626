#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and run.
# Only what is missing is installed; running it again does nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libsimdjson-dev libsqlite3-dev zlib1g-dev libexpat1-dev libssl-dev libzstd-dev
  libicu-dev libpcre2-dev libxlsxwriter-dev libcli11-dev
  qt6-base-dev libqt6svg6 qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fonts-dejavu-core fonts-open-sans fonts-wqy-microhei imagemagick sqlite3
  python3 unzip python3-openpyxl libreoffice-calc-nogui python3-uno
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
