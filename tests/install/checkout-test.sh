#!/usr/bin/env bash
# The README's first command leaves the checkout as it was: the demo it runs without a display writes
# its output where git ignores it, and no tracked file is one that the demo writes.
# Usage: checkout-test.sh SOURCE_DIR
set -euo pipefail
source=$1
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || fail "$source is not a git checkout"
grep -q '^out=$build/demo-out.wav$' "$source/tools/run-demo.sh" || fail "tools/run-demo.sh writes elsewhere"
for path in build/demo-out.wav demo-out.wav; do
    [ -z "$(git -C "$source" ls-files -- "$path")" ] || fail "$path, which the demo writes or once wrote, is tracked"
    git -C "$source" check-ignore -q -- "$path" || fail "git does not ignore $path"
done
echo "the demo writes build/demo-out.wav, which git ignores"
