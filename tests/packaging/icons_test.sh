#!/usr/bin/env bash
# Usage: tests/packaging/icons_test.sh
#
# The icons kept in packaging/icons/hicolor are what
# packaging/icons/make-icons.sh makes from the programs' pictures today:
# runs it into a temporary folder (removed at the end) and compares the two
# trees byte for byte, so a changed picture or script without regenerated
# icons fails here. Run by ctest (label packaging).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

"$root/packaging/icons/make-icons.sh" "$tmp"
if ! diff -r "$root/packaging/icons/hicolor" "$tmp/hicolor"; then
    echo "FAIL: packaging/icons/hicolor differs from what make-icons.sh makes; run it and commit the icons" >&2
    exit 1
fi
echo "PASS: $(find "$tmp/hicolor" -name '*.png' | wc -l) icons as make-icons.sh makes them"
