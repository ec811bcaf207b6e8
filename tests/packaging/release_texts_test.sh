#!/usr/bin/env bash
# The texts a release hands to people, read out of its downloads:
#   tests/packaging/release_texts_test.sh [DIST]     (default: dist/, as tools/release.sh writes it)
# One table: for each text of the Windows zip, the site's zip, the Debian
# package and the release's own files, that no placeholder of the build
# (@NAME@) is left in it, that it names the exact version and the files it
# should, and, for what Windows users open in Notepad, Windows line ends.
# Writes only into a temporary folder, removed at the end. Prints one line
# per text; exits non-zero if any failed.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
DIST="$(realpath -m "${1:-$ROOT/dist}")"
source "$ROOT/tests/support/check_lines.sh"
V="$(sed -n 's/^project(noisedemos VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
WIN="noise-demos-$V-win32"
WEB="noise-demos-$V-web"
DEB="noise-demos_${V}_amd64.deb"

work="$(mktemp -d /tmp/noise-texts.XXXXXX)"
trap 'rm -rf "$work"' EXIT
for file in "$WIN.zip" "$WEB.zip" "$DEB" RELEASE-NOTES.md SHA256SUMS; do
    [[ -f $DIST/$file ]] || { echo "FAIL  no $DIST/$file (make it with tools/release.sh)"; exit 1; }
done
unzip -q "$DIST/$WIN.zip" -d "$work/win" && unzip -q "$DIST/$WEB.zip" -d "$work/web" &&
    dpkg-deb -x "$DIST/$DEB" "$work/deb" || { echo "FAIL  the downloads do not unpack"; exit 1; }
cp "$DIST/RELEASE-NOTES.md" "$DIST/SHA256SUMS" "$work/"

# Each row: the text (under the unpacked downloads), its line ends (crlf:
# every line ends in CR LF; any), and what it must hold, separated by |.
rows=(
    "win/$WIN/README.txt|crlf|Noise demos $V for Windows|$WIN-setup.exe /S|run $WIN-setup.exe|curvelab.exe|cloudsky.exe|wavefield.exe|LICENSE"
    "win/$WIN/LICENSE|crlf|MIT License|Copyright (c) "
    "web/$WEB/README.txt|crlf|Noise demos $V for the web|index.html|curvelab.html|cloudsky.html|wavefield.html|LICENSE"
    "web/$WEB/LICENSE|any|MIT License"
    "RELEASE-NOTES.md|any|# Noise demos $V|Built from commit "
    "SHA256SUMS|any|  $DEB|  $WIN.zip|  $WIN-setup.exe|  $WEB.zip|  RELEASE-NOTES.md"
    "deb/usr/share/doc/noise-demos/changelog.gz|any|noise-demos ($V)"
    "deb/usr/share/doc/noise-demos/copyright|any|License: Expat"
    "deb/usr/share/metainfo/org.example.noise_demos.metainfo.xml|any|<release version=\"$V\"|curvelab.desktop"
)
for p in curvelab cloudsky wavefield; do
    rows+=("deb/usr/share/applications/$p.desktop|any|Exec=/usr/bin/$p|Icon=$p|StartupWMClass=$p")
    rows+=("deb/usr/share/man/man1/$p.1.gz|any|.TH ${p^^} 1 |\"noise demos $V\"")
done

for row in "${rows[@]}"; do
    IFS='|' read -r -a fields <<<"$row"
    path="${fields[0]}" ends="${fields[1]}"
    file="$work/$path"
    problems=()
    if [[ ! -f $file ]]; then
        problems+=("missing")
    else
        if [[ $file == *.gz ]]; then text="$(zcat "$file")"; else text="$(cat "$file")"; fi
        left="$(grep -oE '@[A-Za-z_][A-Za-z0-9_]*@' <<<"$text" | sort -u | tr '\n' ' ')"
        [[ -z $left ]] || problems+=("placeholders left: $left")
        for needle in "${fields[@]:2}"; do
            grep -qF -- "$needle" <<<"$text" || problems+=("no '$needle'")
        done
        if [[ $ends == crlf ]] && grep -qv $'\r$' "$file"; then
            problems+=("$(grep -cv $'\r$' "$file") lines without Windows line ends")
        fi
    fi
    if [[ ${#problems[@]} -eq 0 ]]; then
        echo "ok    $path"
    else
        echo "FAIL  $path: $(printf '%s; ' "${problems[@]}")"
        failures=$((failures + 1))
    fi
done

end_of_checks text
