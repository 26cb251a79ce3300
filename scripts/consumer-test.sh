#!/usr/bin/env bash
# Installs a build tree into a temporary prefix, as a user would, builds
# tests/consumer against the installation, and runs each program it makes
# (Windows ones under Wine, with the installed DLL beside them): each checks
# the bytes of one call.
#   consumer-test.sh BUILD_DIR                    the tree, installed into a temporary prefix
#   consumer-test.sh --prefix PREFIX [TOOLCHAIN]  an installation made otherwise (an unpacked archive)
#   consumer-test.sh --system                     the one in /usr, found on the tools' own paths
set -euo pipefail
unset MAKEFLAGS MFLAGS  # a project of its own, not a part of a calling make's jobs
src=$(cd "$(dirname "$0")/../tests/consumer" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
toolchain="" system=0
case "$1" in
  --system) system=1 prefix=/usr name=system ;;
  --prefix) prefix=$(cd "$2" && pwd) toolchain=${3:-} name=$(basename "$prefix") ;;
  *)
    build=$(cd "$1" && pwd) name=$(basename "$build")
    prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" >/dev/null
    cache() { sed -n "s|^$1:[A-Z]*=||p" "$build/CMakeCache.txt"; }
    # A relative toolchain file is one of the build tree or else of the source.
    toolchain=$(cache CMAKE_TOOLCHAIN_FILE)
    if [ -n "$toolchain" ] && [ "${toolchain#/}" = "$toolchain" ]; then
      if [ -f "$build/$toolchain" ]; then toolchain=$build/$toolchain
      else toolchain=$(cache CMAKE_HOME_DIRECTORY)/$toolchain; fi
    fi ;;
esac

if [ $system -eq 1 ]; then
  cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
else
  pc=$(dirname "$(find "$prefix" -name tavrelo.pc)")
  PKG_CONFIG_LIBDIR=$pc cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} >/dev/null
fi
cmake --build "$work/build" >/dev/null

failed=0 ran=0
for program in consumer_cmake consumer_pkgconfig consumer_msvc; do
  status=0
  if [ -f "$work/build/$program.exe" ]; then
    cp "$prefix/bin/Tavrelo.dll" "$work/build/"
    wine "$work/build/$program.exe" || status=$?
  elif [ -f "$work/build/$program" ] && [ $system -eq 1 ]; then
    "$work/build/$program" || status=$?
  elif [ -f "$work/build/$program" ]; then
    # pkg-config gives no run-time path: the loader is told, as it would be.
    LD_LIBRARY_PATH=$(PKG_CONFIG_LIBDIR=$pc pkg-config --variable=libdir tavrelo) \
      "$work/build/$program" || status=$?
  else
    continue
  fi
  ran=$((ran + 1))
  if [ $status -ne 0 ]; then
    echo "$program: exit status $status" >&2
    failed=$((failed + 1))
  fi
done
echo "consumers of $name: $((ran - failed)) passed, $failed failed"
[ $ran -ge 2 ] && [ $failed -eq 0 ]
