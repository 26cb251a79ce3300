# pe_machine FILE: the machine field of a Windows program's or DLL's PE
# header, in hex: 014c for x86, 8664 for x86-64. The header starts at the
# offset in bytes 60 to 63; the field follows its 4-byte signature.
#   . scripts/pe-machine.sh
pe_machine() {
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j $((pe + 4)) -N2 "$1" | tr -d ' '
}
