#!/usr/bin/env bash
# Shows that a release is reproducible: builds the same commit a second time,
# from a fresh clone in another folder with build directories of its own,
# and compares the downloads' sums with those of the first run.
#   tests/packaging/reproducible_test.sh [DIST]   (default: dist/)
# DIST is the first run: what tools/release.sh wrote (its RELEASE-NOTES.md
# names the commit, which must have been built without changes; its
# SHA256SUMS names the downloads, and only those are built again). The
# second run goes to a temporary folder in /tmp, removed at the end
# (NOISE_KEEP_SECOND_RUN=1 keeps it and prints where). Prints both lists of
# sums; exits non-zero when a file differs.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"
DIST="$(realpath -m "${1:-$ROOT/dist}")"
[[ -f $DIST/SHA256SUMS ]] || { echo "no $DIST/SHA256SUMS (make it with tools/release.sh)" >&2; exit 1; }
# The commit of the first run, from the last line of its release notes.
built_from="$(sed -n 's/^Built from \(.*\)\.$/\1/p' "$DIST/RELEASE-NOTES.md" 2>/dev/null)"
commit="$(sed -n 's/^commit \([0-9a-f]\{40\}\)$/\1/p' <<<"$built_from")"
if [[ -z $commit ]]; then
    echo "the first run is not of a commit as it stands: ${built_from:-no RELEASE-NOTES.md}" >&2
    exit 1
fi

# The parts of the release that the first run made.
parts=()
grep -q '_amd64\.deb$' "$DIST/SHA256SUMS" && parts+=(deb)
grep -q -- '-win32' "$DIST/SHA256SUMS" && parts+=(windows)
grep -q -- '-web\.zip$' "$DIST/SHA256SUMS" && parts+=(web)

second="$(mktemp -d /tmp/noise-reproducible.XXXXXX)"
if [[ -z ${NOISE_KEEP_SECOND_RUN:-} ]]; then
    trap 'rm -rf "$second"' EXIT
fi
git clone -q --no-local "$ROOT" "$second/source"
git -C "$second/source" checkout -q --detach "$commit"
echo "== second run: commit ${commit:0:12} in $second/source (${parts[*]})"
start=$SECONDS
NOISE_RELEASE_BUILD_DIR="$second/build" "$second/source/tools/release.sh" --dist "$second/dist" "${parts[@]}" \
    >"$second/release.log" 2>&1 || { tail -40 "$second/release.log"; echo "the second run failed" >&2; exit 1; }
echo "second run: $((SECONDS - start)) s"

echo "== first run ($DIST)"
cat "$DIST/SHA256SUMS"
echo "== second run ($second/dist)"
cat "$second/dist/SHA256SUMS"
if cmp -s "$DIST/SHA256SUMS" "$second/dist/SHA256SUMS"; then
    echo "ok    the two runs gave byte-identical files"
    [[ -n ${NOISE_KEEP_SECOND_RUN:-} ]] && echo "kept: $second"
    exit 0
fi
echo "FAIL  the two runs differ:"
diff "$DIST/SHA256SUMS" "$second/dist/SHA256SUMS" || true
# Where a zip differs: its entries side by side.
for file in "$DIST"/*.zip; do
    name="$(basename "$file")"
    cmp -s "$file" "$second/dist/$name" && continue
    diff <(unzip -lv "$file" | sed 1d) <(unzip -lv "$second/dist/$name" | sed 1d) | head -20 || true
done
exit 1
