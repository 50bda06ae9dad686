#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing.
# Usage: tools/ensure-packages.sh [extra-package...]
set -euo pipefail

wanted=(cmake g++ make libgtest-dev libgmock-dev "$@")
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  apt_get=(apt-get)
elif command -v sudo >/dev/null 2>&1; then
  apt_get=(sudo apt-get)
else
  echo "Missing packages: ${missing[*]}; install them as root." >&2
  exit 1
fi
echo "Installing ${missing[*]}" >&2
DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" update -qq
DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" install -y -qq "${missing[@]}" >/dev/null
