#!/usr/bin/env bash
# Tests the release packages in DIST as their users meet them, against the
# version of the sources:
# - each Windows zip unpacked into a fresh folder: its members; hosts built
#   against it with mingw-w64 (CMake package, pkg-config) and with
#   Microsoft's linker and Tavrelo.lib, run under Wine; the DLL's version
#   resource as Windows reads it; tavrelo.exe on a photo;
# - the .deb installed with apt-get, then removed and the machine's package
#   list checked to be as it was: the command from /usr/bin, its man page,
#   hosts built with the system's CMake and pkg-config, run without help;
# - the wheel installed offline into a fresh virtual environment outside the
#   checkout: its version and the photo filtered with `import tavrelo`, the
#   same bytes as the two commands give.
#   test-dist.sh DIST     (as root, for apt-get; Wine's prefix from WINEPREFIX)
set -euo pipefail
unset MAKEFLAGS MFLAGS
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "$1" && pwd)
read -r version _ < <(cmake -P "$root/cmake/TavreloVersion.cmake")
numeric=${version%%-*}
pyversion=${version/-/+}  # Python's local version: 1.0.0+dirty
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb=$dist/tavrelo_${version}_$arch.deb
photo=$root/samples/astronaut.png

work=$(mktemp -d /tmp/tavrelo-dist-test.XXXXXX)
added=""  # packages the .deb's installation brought
cleanup() {
  if dpkg-query -W -f='${Status}' tavrelo 2>/dev/null | grep -q "ok installed"; then
    apt-get purge -y -qq -o DPkg::Lock::Timeout=300 tavrelo $added >/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "test-dist: $*" >&2; exit 1; }
passed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }
expect() {  # expect WHAT WANT GOT
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

# The files and their sums.
expect "the files in $dist" \
  "$(printf '%s\n' SHA256SUMS "tavrelo-$pyversion-py3-none-linux_x86_64.whl" \
       "tavrelo-$version-win32.zip" "tavrelo-$version-win64.zip" "tavrelo_${version}_$arch.deb" | sort)" \
  "$(ls "$dist" | sort)"
(cd "$dist" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not match"
ok "SHA256SUMS over the four packages of version $version"

# The Windows zips. A photo filtered by each command, compared below.
cp "$photo" "$work/photo.png"
dirty=""
[ "$version" = "$numeric" ] || dirty=" private"
members="LICENSE.txt README.txt bin/Tavrelo.dll bin/tavrelo.exe include/tavrelo.h lib/Tavrelo.lib \
lib/cmake/Tavrelo/TavreloConfig.cmake lib/cmake/Tavrelo/TavreloConfigVersion.cmake \
lib/cmake/Tavrelo/TavreloTargets-release.cmake lib/cmake/Tavrelo/TavreloTargets.cmake \
lib/libTavrelo.dll.a lib/pkgconfig/tavrelo.pc"
for zip in win32 win64; do
  case $zip in
    win32) gcc=i686-w64-mingw32-gcc toolchain=$root/cmake/mingw-i686.cmake ;;
    win64) gcc=x86_64-w64-mingw32-gcc toolchain=$root/cmake/mingw-x86_64.cmake ;;
  esac
  mkdir "$work/$zip"
  unzip -q "$dist/tavrelo-$version-$zip.zip" -d "$work/$zip"
  top=$work/$zip/tavrelo-$version-$zip
  [ "$(ls "$work/$zip")" = "tavrelo-$version-$zip" ] || fail "$zip.zip has more than its one folder"
  expect "$zip.zip's members" "$members" \
    "$(cd "$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | paste -sd ' ')"
  bash "$root/scripts/consumer-test.sh" --prefix "$top" "$toolchain"
  "$gcc" -O1 -o "$work/$zip/dll_version.exe" "$root/tests/dist/dll_version.c" -lversion
  expect "the version resource of the $zip DLL" "$numeric.0 $version $version$dirty" \
    "$(cd "$top/bin" && wine "$work/$zip/dll_version.exe" '.\Tavrelo.dll' | tr -d '\r')"
  (cd "$work" && wine "$top/bin/tavrelo.exe" --version) | tr -d '\r' | grep -q "^tavrelo $version (" ||
    fail "$zip: tavrelo.exe --version does not give $version"
  (cd "$work" && wine "$top/bin/tavrelo.exe" blur photo.png "blur-$zip.png")
  ok "$zip.zip: members, hosts built against it, the DLL's version, tavrelo.exe"
done

# The Debian package, installed machine-wide: one run at a time here.
exec 9>/var/lock/tavrelo-test-dist.lock
flock -w 900 9 || fail "another run holds /var/lock/tavrelo-test-dist.lock"
if dpkg-query -W -f='${Status}' tavrelo 2>/dev/null | grep -q "ok installed"; then
  fail "a tavrelo package is installed already: remove it first (apt-get purge tavrelo)"
fi
packages() { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 ~ /^.i/ { print $2 }' | sort; }
before=$(packages)
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  -o DPkg::Lock::Timeout=300 "$deb" >/dev/null 2>"$work/apt.log" || { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
added=$(comm -13 <(echo "$before") <(packages) | grep -v '^tavrelo$' || true)
expect "the installed version" "$version" "$(dpkg-query -W -f='${Version}' tavrelo)"
expect "the command on PATH" /usr/bin/tavrelo "$(command -v tavrelo)"
/usr/bin/tavrelo --version | grep -q "^tavrelo $version (libvips " || fail "tavrelo --version: $(tavrelo --version)"
ldconfig -p | grep -q "libtavrelo.so.1 .* => \(/usr\)\?/lib/$multiarch/libtavrelo.so.1$" || fail "libtavrelo.so.1 is not in ld.so's cache"
man=$(zcat /usr/share/man/man1/tavrelo.1.gz)
grep -q '^\.TH TAVRELO "1"' <<<"$man" && grep -q 'max\\-pixels' <<<"$man" || fail "the man page lacks the options"
bash "$root/scripts/consumer-test.sh" --system
(cd "$work" && tavrelo blur photo.png blur-deb.png)
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 tavrelo $added >/dev/null
expect "the installed packages after removing the .deb" "$before" "$(packages)"
[ ! -e "/usr/lib/$multiarch/libtavrelo.so.1" ] && [ ! -e /usr/bin/tavrelo ] || fail "files left behind"
flock -u 9
ok "the .deb: apt-get install, /usr/bin/tavrelo, man page, consumers, removed cleanly"

# The wheel, in a virtual environment that sees Debian's NumPy and Pillow.
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
PIP_DISABLE_PIP_VERSION_CHECK=1 "$work/venv/bin/pip" install --quiet --no-index \
  "$dist/tavrelo-$pyversion-py3-none-linux_x86_64.whl"
(cd "$work" && env -u PYTHONPATH venv/bin/python - "$pyversion" <<'EOF')
import importlib.metadata, os, sys
import numpy as np
from PIL import Image
import tavrelo

want = sys.argv[1]
assert tavrelo.__version__ == want == importlib.metadata.version("tavrelo"), tavrelo.__version__
assert tavrelo.__file__.startswith(os.path.abspath("venv")), tavrelo.__file__
photo = tavrelo.blur(np.array(Image.open("photo.png").convert("RGB")))
for command in ("deb", "win32", "win64"):
    theirs = np.array(Image.open(f"blur-{command}.png").convert("RGB"))
    assert np.array_equal(photo, theirs), f"the wheel's blur differs from the {command} command's"
EOF
ok "the wheel: installed offline into a fresh environment, __version__ $pyversion, blur as both commands"

echo "release packages: $passed passed, 0 failed"
