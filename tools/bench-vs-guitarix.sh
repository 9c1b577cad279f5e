#!/usr/bin/env bash
# Times seven of our effects against their nearest Guitarix LV2 plugins and sox effects, and prints
# one table, a row per effect and block size.
#
#  - Stage alone: the Guitarix plugin under lv2bench (48 kHz, silent input, its default controls)
#    against our stage alone under `vexaphon_bench --stage` (48 kHz, silent input, the benchmark's
#    setting of the panel), at the same block size and length. Each runs RUNS times; the median counts.
#  - Whole process: sox's effect of the same name against vexaphon-render with that one panel on (the
#    same setting, the same block size), both on the same stereo 16-bit 48 kHz file, hyperfine medians.
#    "net" takes off what each program costs with no effect at all (reading, writing and, for ours,
#    bringing the chain up), which leaves the effect's own cost.
#
# Ratios are theirs / ours: above 1 we are faster. lv2bench connects the plugin's ports as the plugin
# defines them, so a mono plugin processes one channel where our stage always processes two; "lv2 ch"
# gives the plugin's audio inputs/outputs, and "per ch" compares the cost per channel processed.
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

rows=$work/rows.txt
: >"$rows"
log=$work/hyperfine.log

# Median of the first column of RUNS runs of a command.
median_time() {
    for _ in $(seq "$runs"); do "$@" | tail -n 1 | cut -d' ' -f1; done | sort -g |
        awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

# Hyperfine medians of our command and sox's, printed as "sox ours".
whole_process() {
    hyperfine -N -w 2 -r "$runs" --export-json "$work/h.json" -n ours "$1" -n sox "$2" >/dev/null 2>>"$log"
    python3 -c '
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print(r["sox"], r["ours"])' "$work/h.json"
}

for b in $blocks; do
    # What either program costs with no effect at this block size.
    base=$(whole_process "$render --block $b $work/in.wav $work/ours.wav" "sox $work/in.wav $work/sox.wav")
    read -r sox0 ours0 <<<"$base"
    for entry in "${effects[@]}"; do
        IFS='|' read -r name stage plugin soxfx <<<"$entry"
        theirs=$(median_time lv2bench -b "$b" -n "$frames" "$gx$plugin")
        ours=$(median_time "$bench" --stage "$stage" --block "$b" --frames "$frames")
        setting=$("$bench" --print-setting "$stage")
        whole=$(whole_process "$render --block $b --set $setting $work/in.wav $work/ours.wav" \
            "sox $work/in.wav $work/sox.wav $soxfx")
        read -r soxt rendert <<<"$whole"
        echo "$name|$(lv2_channels "$gx$plugin")|$b|$theirs|$ours|$soxt|$rendert|$sox0|$ours0|$soxfx" >>"$rows"
    done
done

python3 - "$rows" "$frames" <<'PY'
import sys
frames = int(sys.argv[2])
print(f"{frames} frames ({frames / 48000:g} s) at 48 kHz. Stage alone: lv2bench against vexaphon_bench --stage, "
      "silent input. Whole process: sox against vexaphon-render, stereo 16-bit file. Times in seconds.")
print(f"{'effect':10s} {'lv2 ch':>6s} {'ours ch':>7s} {'block':>5s} | {'Guitarix':>8s} {'ours':>7s} {'gx/ours':>7s} "
      f"{'per ch':>6s} | {'sox':>6s} {'render':>6s} {'sox/ours':>8s} {'net':>6s}")
effects = []
for line in open(sys.argv[1]):
    name, ch, block, gx, ours, sox, render, sox0, ours0, fx = line.rstrip("\n").split("|")
    gx, ours, sox, render, sox0, ours0 = map(float, (gx, ours, sox, render, sox0, ours0))
    per_ch = (gx / int(ch.split("/")[1])) / (ours / 2)
    sox_net, ours_net = sox - sox0, render - ours0
    net = f"{sox_net / ours_net:6.2f}" if ours_net > 0.005 and sox_net > 0 else f"{'<noise':>6s}"
    print(f"{name:10s} {ch:>6s} {'2/2':>7s} {block:>5s} | {gx:8.4f} {ours:7.4f} {gx / ours:7.2f} {per_ch:6.2f} | "
          f"{sox:6.3f} {render:6.3f} {sox / render:8.2f} {net}")
    if (name, fx) not in effects:
        effects.append((name, fx))
print("sox effects: " + "; ".join(f"{n}: {fx}" for n, fx in effects))
PY
if grep -q "outliers" "$log"; then
    echo "(hyperfine saw statistical outliers: the machine was busy; repeat with a larger RUNS)"
fi
