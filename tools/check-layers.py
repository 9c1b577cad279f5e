#!/usr/bin/env python3
"""Checks that no include climbs the layers: each layer may include only itself and the layers below.

Usage: check-layers.py SOURCE_DIR [LAYER_MAP]. Prints every climbing include not listed in
tools/layer-exceptions.txt and exits 1 when there is one; exceptions that no longer occur are
reported too, so the list only shrinks. An include that names no folder is looked up beside the
including file, as the compiler does first.

The build compiles each layer as a library of its own that sees only the headers of its layer and
the layers below (cmake/Layers.cmake), so a climb that names its folder fails to build there as
well; an include that names no folder finds its neighbours in the source tree, which only this
check catches. LAYER_MAP is the build's list of every file and its layer (build/layers/layers.txt):
each file must sit in the same layer here and there.
"""
import os
import re
import sys

# Lowest first. A file belongs to the first layer whose pattern matches its path. Two small parts of
# surface/ sit low: the redraw request (the channel every layer writes and the frame routine reads;
# it includes nothing), the widget model (buttons and knobs without their drawing, which the
# tuner's and the preset list's buttons are made of) and the panel model (the panels' table, their
# bindings to the stages and their switches, which presets apply to); the control handling and the
# drawing of surface/ are above the presets and the audio.
LAYERS = [
    ("platform", r"platform/"),
    ("redraw", r"surface/Redraw\."),
    ("diag", r"diag/"),
    ("dsp tables", r"dsp/(?!(Dsp|Panels)\.)"),
    ("widgets", r"surface/(Button|Knob|KnobText)\."),
    ("stages", r"effects/"),
    ("measure", r"measure/"),
    ("recorder", r"recorder/"),
    ("chain", r"dsp/(Dsp|Panels)\."),
    ("panel model", r"surface/(PanelTable|PanelBindings|PanelValues|XEffects)\."),
    ("presets", r"presets/"),
    ("audio", r"(audio|DirectKS2)/"),
    ("render", r"render/"),
    ("surface", r"surface/"),
    ("shell", r"app/"),
]
FOLDERS = ["platform", "diag", "dsp", "effects", "measure", "recorder", "presets", "audio", "DirectKS2",
           "render", "surface", "app"]
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def layer(path):
    for i, (_, pattern) in enumerate(LAYERS):
        if re.match(pattern, path):
            return i
    return None


def check_map(root, map_path):
    """The build's layer of every file against ours; a list of the differences."""
    bad = []
    seen = set()
    with open(map_path) as f:
        for line in f:
            if not line.strip():
                continue
            name, path = line.split()
            seen.add(path)
            own = layer(path)
            ours = LAYERS[own][0].replace(" ", "_") if own is not None else None
            if ours != name:
                bad.append("%s: in layer %s of the build, %s here" % (path, name, ours))
    for folder in FOLDERS:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            path = folder + "/" + name
            if path.endswith((".h", ".cpp")) and path not in seen:
                bad.append("%s: in no layer of the build" % path)
    return bad


def main():
    root = sys.argv[1]
    allowed = set()
    with open(os.path.join(root, "tools", "layer-exceptions.txt")) as f:
        for line in f:
            line = line.split("#")[0].strip()
            if line:
                allowed.add(line)
    found = set()
    bad = []
    for folder in FOLDERS:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            path = folder + "/" + name
            own = layer(path)
            with open(os.path.join(root, path), errors="replace") as f:
                for number, text in enumerate(f, 1):
                    m = INCLUDE.match(text)
                    if not m:
                        continue
                    included = m.group(1)
                    if "/" not in included and os.path.exists(os.path.join(root, folder, included)):
                        included = folder + "/" + included
                    target = layer(included)
                    if target is None or own is None or target <= own:
                        continue
                    pair = path + " -> " + included
                    found.add(pair)
                    if pair not in allowed:
                        bad.append("%s:%d: %s (%s) includes %s (%s), a layer above it" %
                                   (path, number, path, LAYERS[own][0], included, LAYERS[target][0]))
    if len(sys.argv) > 2:
        bad += check_map(root, sys.argv[2])
    for line in bad:
        print(line)
    for pair in sorted(allowed - found):
        print("tools/layer-exceptions.txt: %s no longer climbs; remove it from the list" % pair)
    if bad or allowed - found:
        return 1
    print("no include climbs the layers (%d known exceptions)" % len(allowed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
