#!/usr/bin/env bash
# Times seven of our effects against their nearest Guitarix LV2 plugins and sox effects.
#
#  - Stage alone: the Guitarix plugin under lv2bench (48 kHz, silent input, its default controls) against
#    our stage alone under `vexaphon_bench --stage` (48 kHz, silent input, the benchmark's setting),
#    at the same block size and length. Each is run RUNS times and the median is taken.
#  - Whole process: sox's effect of the same name against the offline renderer with that one panel on
#    (the same setting), both on the same 60 s stereo 16-bit file at 48 kHz, timed by hyperfine.
#
# Ratios are theirs / ours: above 1 we are faster. lv2bench connects the plugin's ports as the plugin
# defines them, so a mono plugin processes one channel where our stage always processes two; the
# "lv2 ch" column gives the plugin's audio inputs/outputs.
#
# Environment: BUILD_DIR (default build), BLOCKS (default "64 1200"), SECONDS_LEN (default 60),
# RUNS (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
bench=$build/bench/vexaphon_bench
render=$build/vexaphon-render
blocks=${BLOCKS:-"64 1200"}
seconds=${SECONDS_LEN:-60}
runs=${RUNS:-5}
frames=$((seconds * 48000))

for tool in lv2bench lv2info sox hyperfine python3; do
    command -v "$tool" >/dev/null || { echo "bench-vs-guitarix: $tool is not installed" >&2; exit 1; }
done
for f in "$bench" "$render"; do
    [ -x "$f" ] || { echo "bench-vs-guitarix: $f not built (set BUILD_DIR)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 48000 -b 16 -c 2 "$work/in.wav" synth "$seconds" pluck 110 pluck 165 tremolo 3 60 gain -6

gx=http://guitarix.sourceforge.net/plugins/
eq_bands=""
for f_gain in 80:3 160:2 320:0 640:-2 1000:0 2000:2 5000:4 10000:0 20000:-3; do
    eq_bands+=" equalizer ${f_gain%%:*} 1o ${f_gain##*:}"
done
# name | our stage | Guitarix plugin | sox effect
effects=(
    "chorus|Chorus|gx_chorus_stereo#_chorus_stereo|chorus 0.7 0.9 55 0.4 0.25 2 -t"
    "flanger|Flanger|gx_flanger#_flanger|flanger"
    "phaser|Phaser|gx_phaser#_phaser|phaser 0.8 0.74 3 0.4 0.5 -t"
    "echo|Echo|gx_echo_stereo#_echo_stereo|echo 0.8 0.9 250 0.5"
    "reverb|Reverb|gx_reverb_stereo#_reverb_stereo|reverb"
    "tremolo|Tremelo|gx_tremolo#_tremolo|tremolo 5 50"
    "equaliser|Equaliser|gx_graphiceq_#_graphiceq_|${eq_bands# }"
)

# Audio inputs/outputs of a plugin, as "in/out".
lv2_channels() {
    lv2info "$1" | python3 -c '
import re, sys
ports = re.split(r"\n\tPort \d+:\n", sys.stdin.read())[1:]
audio = [p for p in ports if "#AudioPort" in p]
ins = sum("#InputPort" in p for p in audio)
print("%d/%d" % (ins, len(audio) - ins))'
}

# Median of the first column of RUNS runs of a command.
median_time() {
    for _ in $(seq "$runs"); do "$@" | tail -n 1 | cut -d' ' -f1; done | sort -g |
        awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

rows=$work/rows.txt
: >"$rows"
log=$work/hyperfine.log
# What either program costs with no effect at all: reading, writing and, for ours, starting the chain.
hyperfine -N -w 2 -r "$runs" --export-json "$work/none.json" \
    -n ours "$render $work/in.wav $work/ours.wav" -n sox "sox $work/in.wav $work/sox.wav" >/dev/null 2>>"$log"
python3 - "$work/none.json" >>"$rows" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
print(f"none|{r['sox']['median']}|{r['ours']['median']}")
PY
for entry in "${effects[@]}"; do
    IFS='|' read -r name stage plugin soxfx <<<"$entry"
    channels=$(lv2_channels "$gx$plugin")
    for b in $blocks; do
        theirs=$(median_time lv2bench -b "$b" -n "$frames" "$gx$plugin")
        ours=$(median_time "$bench" --stage "$stage" --block "$b" --frames "$frames")
        echo "stage|$name|$channels|$b|$theirs|$ours" >>"$rows"
    done
    setting=$("$bench" --print-setting "$stage")
    # shellcheck disable=SC2086  # the sox effect is a word list
    hyperfine -N -w 2 -r "$runs" --export-json "$work/$name.json" \
        -n ours "$render --set $setting $work/in.wav $work/ours.wav" \
        -n sox "sox $work/in.wav $work/sox.wav $soxfx" >/dev/null 2>>"$log"
    python3 - "$work/$name.json" "$name" "$soxfx" >>"$rows" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
print(f"file|{sys.argv[2]}|{r['sox']['median']}|{r['ours']['median']}|{sys.argv[3]}")
PY
done

python3 - "$rows" "$frames" <<'PY'
import sys
rows = [line.rstrip("\n").split("|") for line in open(sys.argv[1])]
frames = int(sys.argv[2])
secs = frames / 48000
print(f"Stage alone: lv2bench (Guitarix) against vexaphon_bench --stage, {frames} frames ({secs:g} s) at 48 kHz, silent input")
print(f"{'effect':10s} {'lv2 ch':>6s} {'ours ch':>7s} {'block':>5s} {'Guitarix s':>11s} {'ours s':>9s} {'gx/ours':>8s} "
      f"{'per channel':>11s}")
for kind, name, ch, block, theirs, ours in (r for r in rows if r[0] == "stage"):
    t, o = float(theirs), float(ours)
    gx_out = int(ch.split("/")[1])
    # Our stage always runs two channels; a mono plugin runs one.
    per_channel = (t / gx_out) / (o / 2) if o > 0 and gx_out > 0 else float("nan")
    print(f"{name:10s} {ch:>6s} {'2/2':>7s} {block:>5s} {t:11.4f} {o:9.4f} {t / o:8.2f} {per_channel:11.2f}")
print()
none = next(r for r in rows if r[0] == "none")
sox0, ours0 = float(none[1]), float(none[2])
print(f"Whole process: sox against vexaphon-render with one panel, the same {secs:g} s stereo 16-bit file "
      "(block 1200), hyperfine median.")
print(f"'net' takes off each program's run with no effect (sox {sox0:.3f} s, ours {ours0:.3f} s): the effect's own cost.")
print(f"{'effect':10s} {'sox s':>8s} {'ours s':>8s} {'sox/ours':>9s} {'sox net':>8s} {'ours net':>8s} {'net ratio':>9s}  sox effect")
for kind, name, theirs, ours, fx in (r for r in rows if r[0] == "file"):
    t, o = float(theirs), float(ours)
    tn, on = t - sox0, o - ours0
    net = f"{tn / on:9.2f}" if on > 0.002 and tn > 0 else f"{'n/a':>9s}"
    print(f"{name:10s} {t:8.3f} {o:8.3f} {t / o:9.2f} {tn:8.3f} {on:8.3f} {net}  {fx}")
PY
if grep -q "outliers" "$log"; then
    echo "(hyperfine saw statistical outliers: the machine was busy; repeat with a larger RUNS)"
fi
