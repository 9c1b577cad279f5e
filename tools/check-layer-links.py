#!/usr/bin/env python3
"""Checks that no layer library calls up the layers: nothing a layer's archive uses may be defined
only in the archive of a layer above it.

Usage: check-layer-links.py NM NAME=ARCHIVE... with the layers lowest first. A climb at link level
is a function or object a lower layer uses and a higher one defines: it links only when the program
happens to pull in the higher object for another reason, and it ties the lower layer to the higher
one as an include would. Prints every such use and exits 1 when there is one.
"""
import subprocess
import sys


def symbols(nm, archive):
    """The strong symbols the archive defines and the ones it uses without defining them."""
    out = subprocess.run([nm, "-P", "-g", archive], check=True, capture_output=True, text=True).stdout
    defined, used = set(), set()
    for line in out.splitlines():
        fields = line.split()
        # Members of the archive are headed "archive[member.o]:"; symbols are "NAME TYPE ...".
        if len(fields) < 2 or fields[0].endswith(":"):
            continue
        name, kind = fields[0], fields[1]
        if kind == "U":
            used.add(name)
        elif kind in "TDBRG":  # weak and unique definitions (inline functions, templates) are everyone's
            defined.add(name)
    return defined, used - defined


def demangle(names):
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True,
                             text=True).stdout
        return out.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return names


def main():
    nm = sys.argv[1]
    layers = [arg.split("=", 1) for arg in sys.argv[2:]]
    tables = [(name, *symbols(nm, archive)) for name, archive in layers]
    bad = []
    for i, (name, _, used) in enumerate(tables):
        below = set().union(*(defined for _, defined, _ in tables[: i + 1]))
        for j in range(i + 1, len(tables)):
            upper, defined, _ = tables[j]
            climbs = sorted((used - below) & defined)
            for symbol in demangle(climbs):
                bad.append("the %s layer uses %s, defined in the %s layer above it" % (name, symbol, upper))
    for line in bad:
        print(line)
    if bad:
        return 1
    print("no layer uses what a layer above it defines (%d layers)" % len(tables))
    return 0


if __name__ == "__main__":
    sys.exit(main())
