#!/usr/bin/env bash
# Installs the Debian packages the build needs. Does nothing when they are all present,
# so that `make run` and `make test` stay quick after the first time.
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ make pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev
  libsdl2-dev libepoxy-dev libegl-dev libgl-dev libglvnd-dev libegl-mesa0 libgl1-mesa-dri
  libfreetype-dev fonts-dejavu-core
)
# `make fuzz` builds with clang, whose fuzzer and sanitizer runtimes come in a package of their own.
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=(clang-14 libclang-rt-14-dev)
fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
