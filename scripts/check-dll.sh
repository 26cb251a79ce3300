#!/usr/bin/env bash
# Checks a Tavrelo.dll's tables against the module-definition file `exports`:
# exactly its sixteen names with their ordinals (decorated in the 32-bit DLL,
# plain in the 64-bit one, where x86-64 has no decoration), and imports from
# KERNEL32, USER32 and the C runtime alone.
#   check-dll.sh DLL EXPORTS
set -euo pipefail
dll=$1 def=$2

. "$(dirname "$0")/pe-machine.sh"

# The machine field of the PE header says which DLL this is.
machine=$(pe_machine "$dll")
case "$machine" in
  014c) objdump=i686-w64-mingw32-objdump kind=decorated ;;
  8664) objdump=x86_64-w64-mingw32-objdump kind=plain ;;
  *) echo "$dll: not an x86 or x86-64 DLL (machine $machine)" >&2; exit 1 ;;
esac
dump=$($objdump -p "$dll")

want=$(awk -v kind=$kind '$1 ~ /@/ && $2 ~ /^@[0-9]+$/ {
         sub("@", "", $2); if (kind == "plain") sub(/@[0-9]+$/, "", $1); print $2, $1 }' "$def" | sort -n)
# The export address table lists "[index] +base[ordinal]" and the name
# pointer table "[index] name" in the same order of indices.
got=$(echo "$dump" | awk '
  /^Export Address Table/ { eat = 1; next }
  /^\[Ordinal\/Name Pointer\] Table/ { eat = 0; names = 1; next }
  eat && /\+base\[/ { match($0, /\[ *[0-9]+\]/); i = substr($0, RSTART + 1, RLENGTH - 2) + 0;
                      match($0, /base\[ *[0-9]+\]/); o = substr($0, RSTART + 5, RLENGTH - 6) + 0; ord[i] = o }
  names && /^\t\[/ { match($0, /\[ *[0-9]+\]/); i = substr($0, RSTART + 1, RLENGTH - 2) + 0;
                     n = $NF; print ord[i], n }
  names && /^$/ { names = 0 }' | sort -n)
if [ -z "$want" ] || [ "$want" != "$got" ]; then
  echo "export table of $dll differs from $def:" >&2
  diff <(echo "$want") <(echo "$got") >&2 || true
  exit 1
fi
imports=$(echo "$dump" | awk '/DLL Name:/ { print toupper($3) }' | sort -u | tr '\n' ' ')
for d in $imports; do
  case "$d" in KERNEL32.DLL|USER32.DLL|MSVCRT.DLL) ;; *) echo "$dll imports $d" >&2; exit 1 ;; esac
done
echo "$dll: $(echo "$want" | wc -l) $kind exports as in $def; imports: $imports"
