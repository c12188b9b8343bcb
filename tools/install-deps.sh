#!/usr/bin/env bash
# Installs the Debian packages Tavrin needs to build, test and run, skipping those already present.
set -euo pipefail
packages=(g++ make cmake libgtest-dev libgmock-dev zip unzip clang libclang-rt-14-dev
          libcli11-dev nlohmann-json3-dev libvterm-dev telnet python3 python3-selenium
          chromium chromium-driver man-db groff-base "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
