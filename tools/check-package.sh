#!/usr/bin/env bash
# Builds the Debian package from a build folder (default: build), installs it with apt, runs the
# installed programs as an ordinary user from a home folder of its own (--version, the preset list, a
# render of the demo take), then removes the package and checks that it left nothing behind.
# Needs root (or sudo) and a machine where Vexaphon is not installed otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

if dpkg-query -W -f='${Status}' vexaphon 2>/dev/null | grep -q "install ok installed"; then
    echo "check-package: vexaphon is installed on this machine already; remove it first" >&2
    exit 1
fi
(cd "$build" && rm -f vexaphon_*.deb && cpack -G DEB >/dev/null 2>&1)
deb=$(ls "$build"/vexaphon_*.deb)
echo "== $deb"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends
if command -v lintian >/dev/null; then
    lint=0
    report=$(lintian --fail-on error,warning "$deb" 2>&1) || lint=$?
    grep -v "running with root privileges" <<<"$report" || true
    [ "$lint" -eq 0 ] || { echo "check-package: lintian refused the package" >&2; exit 1; }
fi

home=$(mktemp -d /tmp/vx-package-home.XXXXXX)
cleanup() {
    "${sudo[@]}" apt-get remove -y -qq vexaphon >/dev/null 2>&1 || true
    "${sudo[@]}" rm -rf "$home"
}
trap cleanup EXIT
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
files=$(dpkg -L vexaphon)
# The help page sends its reader to the README.
[ -f /usr/share/doc/vexaphon/README.md ] || { echo "check-package: no /usr/share/doc/vexaphon/README.md" >&2; exit 1; }

# The ordinary user: nobody, with a home folder of its own.
"${sudo[@]}" chown 65534:65534 "$home"
as_user() {
    (cd "$home" && "${sudo[@]}" setpriv --reuid=65534 --regid=65534 --clear-groups \
        env -i PATH=/usr/bin:/bin HOME="$home" "$@")
}
as_user vexaphon-render --version
as_user vexaphon-live --version
as_user vexaphon-render --list-presets | tail -n 2
as_user vexaphon-render --preset Hall --tail 1 /usr/share/vexaphon/demo/guitar-dry.wav hall.wav
[ -s "$home/hall.wav" ] || { echo "check-package: the demo render wrote nothing" >&2; exit 1; }
[ -d "$home/.local/share/vexaphon/Presets" ] || { echo "check-package: no user preset folder" >&2; exit 1; }
echo "rendered $home/hall.wav as an ordinary user"

"${sudo[@]}" apt-get remove -y -qq vexaphon >/dev/null
left=()
while read -r f; do
    [ -f "$f" ] && left+=("$f")
done <<<"$files"
[ -e /usr/share/vexaphon ] && left+=(/usr/share/vexaphon)
if [ ${#left[@]} -ne 0 ]; then
    echo "check-package: left behind after removal: ${left[*]}" >&2
    exit 1
fi
echo "the package installs, runs as an ordinary user and uninstalls cleanly"
