#!/usr/bin/env bash
# The desktop entry validates, every program prints the build's version and has a manual page that
# man renders without a warning. Usage: dist-test.sh SOURCE_DIR BUILD_DIR PROGRAM...
set -euo pipefail
source=$1
build=$2
shift 2
version=$(sed -n 's/.*kProgramVersion = "\(.*\)";/\1/p' "$build/generated/BuildInfo.h")
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (package desktop-file-utils)"
command -v man >/dev/null || fail "man is missing (package man-db)"
[ "$status" -eq 0 ] || exit 1
desktop-file-validate "$source/dist/vexaphon.desktop" || fail "desktop-file-validate refused dist/vexaphon.desktop"

for program in "$@"; do
    out=$("$build/$program" --version) || fail "$program --version failed"
    [ "$out" = "$program $version" ] || fail "$program --version printed \"$out\", not \"$program $version\""
    page=$source/dist/man/$program.1
    if [ ! -f "$page" ]; then
        fail "$program has no manual page dist/man/$program.1"
        continue
    fi
    grep -q "\"Vexaphon $version\"" "$page" || fail "$page does not name version $version"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man -l $page warns: $warnings"
    # Every option the program's help lists is in its page.
    for option in $("$build/$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -q -- "$(printf '%s' "$option" | sed 's/-/\\\\-/g')" "$page" || fail "$page does not describe $option"
    done
done
[ "$status" -eq 0 ] && echo "desktop entry, versions and manual pages of $* are in order"
exit "$status"
