#!/usr/bin/env bash
# Installs the Debian packages Tavrin needs to build, test and run, skipping those already present,
# then axe-core (the accessibility checker the web page's browser test runs; Debian has no
# package of it) from npm into .deps/ of the source tree, which git ignores.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
packages=(g++ make cmake libgtest-dev libgmock-dev zip unzip clang libclang-rt-14-dev
          libcli11-dev nlohmann-json3-dev libvterm-dev telnet python3 python3-selenium
          chromium chromium-driver nodejs strace util-linux man-db groff-base libc-ares-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# One fixed version, so that every machine checks the page by the same rules.
axe_version=4.14.1
# Debian's nodejs comes without npm, which is a package of its own there.
if ! command -v npm >/dev/null; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq npm
fi
axe_dir="$root/.deps/npm"
axe_package="$axe_dir/node_modules/axe-core/package.json"
if ! grep -q "\"version\": \"$axe_version\"" "$axe_package" 2>/dev/null; then
  echo "Installing: axe-core $axe_version (npm, into .deps/)"
  mkdir -p "$axe_dir"
  npm install --prefix "$axe_dir" --no-save --no-audit --no-fund --loglevel=error \
    "axe-core@$axe_version" >/dev/null
fi
