#!/usr/bin/env bash
# The Debian package names what the programs need at run time beyond their libraries (the window's
# font, xdg-open), fontconfig's library among those dpkg-shlibdeps finds, and ships the README the
# help page sends its reader to. Usage: package-test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1
build=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
command -v dpkg-shlibdeps >/dev/null || fail "dpkg-shlibdeps is missing (package dpkg-dev)"
work=$(mktemp -d /tmp/vx-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || fail "cpack failed: $(cat "$work/cpack.log")"
deb=$(ls "$work"/vexaphon_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for package in fonts-liberation xdg-utils libfontconfig1; do
    tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qx "$package" ||
        fail "Depends does not name $package: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
if grep -q README "$source/help/help.htm"; then
    grep -qx './usr/share/doc/vexaphon/README.md' <<<"$contents" ||
        fail "the help page points to the README, which the package does not ship in usr/share/doc/vexaphon"
fi
echo "the package depends on $depends and ships the README"
