#!/usr/bin/env bash
# A minute of the live program on the direct ALSA path with every effect on, paced by a dummy JACK
# server through the ALSA JACK plugin: prints the device xruns the program counted and the XRun
# lines the server logged. Usage: tools/measure-ks.sh [BLOCK] [SECONDS] (default 256 and 60).
set -euo pipefail
cd "$(dirname "$0")/.."
block="${1:-256}"
seconds="${2:-60}"
live="${BUILD_DIR:-build}/vexaphon-live"
[ -x "$live" ] || { echo "build the tree first ($live is missing)" >&2; exit 1; }
dir="$(mktemp -d)"
server="vxmeasure$$"
cat > "$dir/asound.conf" <<CONF
pcm.vxjack { type plug slave { pcm { type jack playback_ports { 0 system:playback_1 1 system:playback_2 } capture_ports { 0 system:capture_1 1 system:capture_1 } } } }
CONF
export JACK_DEFAULT_SERVER="$server" ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$dir/asound.conf"
jackd -n "$server" -d dummy -r 48000 -p 256 > "$dir/jackd.txt" 2>&1 &
jackd_pid=$!
trap 'kill "$jackd_pid" 2>/dev/null || true' EXIT
jack_wait -w -t 10 > /dev/null 2>&1
sets=()
for p in $(seq 0 21); do sets+=(--set "$p:"); done
(cd "$dir" && exec "$OLDPWD/$live" --interface alsa --capture-device vxjack --playback-device vxjack \
    --block "$block" "${sets[@]}" > live.out 2> live.err) &
live_pid=$!
sleep "$((seconds + 3))"
kill -INT "$live_pid"
wait "$live_pid" || true
echo "block $block, $seconds s, every effect on, JACK dummy period 256:"
grep -h "Direct KS device xruns" "$dir/Logfile.txt" || echo "no xrun line: see $dir/Logfile.txt"
echo "jackd XRun lines: $(grep -c XRun "$dir/jackd.txt" || true)"
