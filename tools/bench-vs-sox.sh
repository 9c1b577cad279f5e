#!/usr/bin/env bash
# Times the offline renderer against sox on the same 60 seconds of 48 kHz audio, whole process
# against whole process, mono and stereo: a plain copy, an echo and a low-pass filter. Needs a built
# tree (build/, or RENDER=path/to/vexaphon-render), sox and hyperfine. RUNS sets the runs (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
render=${RENDER:-build/vexaphon-render}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-10}
for tool in sox hyperfine python3; do
    command -v "$tool" >/dev/null || { echo "bench-vs-sox: $tool is not installed" >&2; exit 1; }
done
[ -x "$render" ] || { echo "bench-vs-sox: $render not built (set RENDER)" >&2; exit 1; }

compare() {
    local name=$1 ours=$2 theirs=$3
    hyperfine -N -w 2 -r "$runs" --export-json "$work/$name.json" \
        -n vexaphon "$ours" -n sox "$theirs" >/dev/null
    python3 - "$work/$name.json" "$name" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
v, s = r["vexaphon"]["mean"], r["sox"]["mean"]
print(f"{sys.argv[2]:16s} vexaphon {v*1000:8.1f} ms  sox {s*1000:8.1f} ms  sox/vexaphon = {s/v:5.2f}  "
      f"(real-time factor vexaphon {60/v:6.0f}x, sox {60/s:6.0f}x)")
PY
}

for channels in 1 2; do
    label=$([ "$channels" = 1 ] && echo mono || echo stereo)
    in=$work/in-$label.wav
    sox -n -r 48000 -b 16 -c "$channels" "$in" synth 60 pluck 110 pluck 165 tremolo 3 60 gain -6
    # Our output is always stereo; sox is asked for stereo too, so both write the same amount.
    compare "copy $label" "$render $in $work/ours.wav" "sox $in -c 2 $work/sox.wav"
    compare "echo $label" "$render --set 3:0.5,0.25,0.5 $in $work/ours.wav" \
        "sox $in -c 2 $work/sox.wav echo 1 1 250 0.5"
    compare "lowpass $label" "$render --set 16:1,2000,0.7,0,100,0.7,0,1000,1 $in $work/ours.wav" \
        "sox $in -c 2 $work/sox.wav lowpass 2000"
done
