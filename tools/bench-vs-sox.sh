#!/usr/bin/env bash
# Times the offline renderer against sox on the same 60 seconds of 48 kHz audio, whole process
# against whole process, for an echo and for a low-pass filter. Needs a built tree (build/), sox
# and hyperfine.
set -euo pipefail
cd "$(dirname "$0")/.."
render=build/vexaphon-render
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -n -r 48000 -b 16 -c 2 "$work/in.wav" synth 60 pluck 110 pluck 165 tremolo 3 60 gain -6
runs=${RUNS:-10}

compare() {
    local name=$1 ours=$2 theirs=$3
    hyperfine -N -w 2 -r "$runs" --export-json "$work/$name.json" \
        -n vexaphon "$ours" -n sox "$theirs" >/dev/null
    python3 - "$work/$name.json" "$name" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
v, s = r["vexaphon"]["mean"], r["sox"]["mean"]
print(f"{sys.argv[2]:10s} vexaphon {v*1000:8.1f} ms  sox {s*1000:8.1f} ms  sox/vexaphon = {s/v:5.2f}  "
      f"(real-time factor vexaphon {60/v:6.0f}x, sox {60/s:6.0f}x)")
PY
}

compare echo "$render --set 3:0.5,0.25,0.5 $work/in.wav $work/ours.wav" \
    "sox $work/in.wav $work/sox.wav echo 1 1 250 0.5"
compare lowpass "$render --set 16:1,2000,0.7,0,100,0.7,0,1000,1 $work/in.wav $work/ours.wav" \
    "sox $work/in.wav $work/sox.wav lowpass 2000"
