#!/usr/bin/env bash
# Installs what the build, the tests, the demo and the benchmarks need, from
# Debian's packages. Quick and silent when everything is already there.
set -euo pipefail

need_i386=0
pkgs=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# The two DLLs: mingw-w64 for i686 and x86-64, Wine with its 32-bit and
# 64-bit parts, llvm-dlltool (llvm) for the MSVC-style import libraries and
# lld-link (lld) with clang for linking a host as Microsoft's tools do.
# The release packages: dpkg-dev (the .deb's dependencies), help2man (the
# man page), unzip (their tests).
for p in cmake make g++ pkg-config libgtest-dev libbenchmark-dev libstb-dev \
         libmpfr-dev libopencv-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 \
         llvm lld clang libclang-rt-14-dev \
         python3-venv python3-pip python3-numpy python3-pytest python3-pil python3-distributed \
         libvips-dev libdeflate-dev libvips-tools imagemagick python3 zlib1g-dev libz-mingw-w64-dev \
         dpkg-dev help2man unzip qemu-user; do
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
