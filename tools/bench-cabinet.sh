#!/usr/bin/env bash
# Times the cabinet whole process against sox's fir with the same 0.5 s response: 60 seconds of 48 kHz
# stereo through vexaphon-render --cabinet at blocks 64 and 1200, through vexaphon-render without the
# cabinet (the rest of the run), and through sox ... fir. One core (taskset). Needs a built tree
# (build/, or RENDER=path/to/vexaphon-render), sox, hyperfine, taskset and /usr/bin/python3 with numpy.
# RUNS sets the runs (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
render=${RENDER:-build/vexaphon-render}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-5}
for tool in sox hyperfine taskset; do
    command -v "$tool" >/dev/null || { echo "bench-cabinet: $tool is not installed" >&2; exit 1; }
done
[ -x "$render" ] || { echo "bench-cabinet: $render not built (set RENDER)" >&2; exit 1; }
/usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "bench-cabinet: numpy is missing (python3-numpy)" >&2; exit 1; }

in=$work/in.wav
sox -n -r 48000 -b 16 -c 2 "$in" synth 60 pluck 110 pluck 165 gain -6
# The response as a float WAV for us and as coefficients, one a line, for sox.
/usr/bin/python3 - "$work" <<'PY'
import sys, wave, numpy as n
d = sys.argv[1]
r = n.random.default_rng(1)
h = (r.standard_normal(24000) * n.exp(-8 * n.arange(24000) / 24000) * 0.05).astype(n.float32)
n.savetxt(d + "/ir.txt", h, fmt="%.9g")
with wave.open(d + "/ir.wav", "wb") as w:  # 16-bit is enough for timing
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes((h * 32767).astype("<i2").tobytes())
PY
one="taskset -c 0"
hyperfine -N -w 1 -r "$runs" --export-json "$work/t.json" \
    -n "vexaphon, no cabinet, block 64" "$one $render --block 64 $in $work/o.wav" \
    -n "vexaphon, cabinet, block 64" "$one $render --block 64 --cabinet $work/ir.wav $in $work/o.wav" \
    -n "vexaphon, no cabinet, block 1200" "$one $render --block 1200 $in $work/o.wav" \
    -n "vexaphon, cabinet, block 1200" "$one $render --block 1200 --cabinet $work/ir.wav $in $work/o.wav" \
    -n "sox, no fir" "$one sox $in $work/s.wav" \
    -n "sox fir" "$one sox $in $work/s.wav fir $work/ir.txt" >/dev/null
/usr/bin/python3 - "$work/t.json" <<'PY'
import json, sys
for x in json.load(open(sys.argv[1]))["results"]:
    print(f"{x['command']:34s} {x['mean']*1000:9.1f} ms   {60/x['mean']:8.1f} x real time")
PY
