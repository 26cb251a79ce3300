#!/usr/bin/env bash
# Installs a build tree into a temporary prefix, as a user would, builds
# tests/consumer against the installation, and runs each program it makes
# (Windows ones under Wine, with the installed DLL beside them): each checks
# the bytes of one call.
#   consumer-test.sh BUILD_DIR
set -euo pipefail
unset MAKEFLAGS MFLAGS  # a project of its own, not a part of a calling make's jobs
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../tests/consumer" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

pc=$(dirname "$(find "$prefix" -name tavrelo.pc)")
cache() { sed -n "s|^$1:[A-Z]*=||p" "$build/CMakeCache.txt"; }
# A relative toolchain file is one of the build tree or else of the source.
toolchain=$(cache CMAKE_TOOLCHAIN_FILE)
if [ -n "$toolchain" ] && [ "${toolchain#/}" = "$toolchain" ]; then
  if [ -f "$build/$toolchain" ]; then toolchain=$build/$toolchain
  else toolchain=$(cache CMAKE_HOME_DIRECTORY)/$toolchain; fi
fi
PKG_CONFIG_LIBDIR=$pc cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} >/dev/null
cmake --build "$work/build" >/dev/null

failed=0 ran=0
for name in consumer_cmake consumer_pkgconfig consumer_msvc; do
  status=0
  if [ -f "$work/build/$name.exe" ]; then
    cp "$prefix/bin/Tavrelo.dll" "$work/build/"
    wine "$work/build/$name.exe" || status=$?
  elif [ -f "$work/build/$name" ]; then
    # pkg-config gives no run-time path: the loader is told, as it would be.
    LD_LIBRARY_PATH=$(PKG_CONFIG_LIBDIR=$pc pkg-config --variable=libdir tavrelo) \
      "$work/build/$name" || status=$?
  else
    continue
  fi
  ran=$((ran + 1))
  if [ $status -ne 0 ]; then
    echo "$name: exit status $status" >&2
    failed=$((failed + 1))
  fi
done
echo "consumers of $(basename "$build"): $((ran - failed)) passed, $failed failed"
[ $ran -ge 2 ] && [ $failed -eq 0 ]
