#!/usr/bin/env bash
# Installs what the build, the tests, the demo and the benchmarks need, from
# Debian's packages. Quick and silent when everything is already there.
set -euo pipefail

need_i386=0
pkgs=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

for p in cmake make g++ pkg-config libgtest-dev libbenchmark-dev libstb-dev \
         libmpfr-dev libopencv-dev g++-mingw-w64-i686 wine clang libclang-rt-14-dev python3; do
  have "$p" || pkgs+=("$p")
done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=1
fi
have wine32:i386 || pkgs+=("wine32:i386")

if [ ${#pkgs[@]} -eq 0 ] && [ $need_i386 -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ $need_i386 -eq 1 ]; then
  $SUDO dpkg --add-architecture i386
fi
echo "installing: ${pkgs[*]}" >&2
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${pkgs[@]}" >/dev/null
