# Shared checks of an installed copy of the suite, sourced by the packaging
# tests (user_install_test.sh for `cmake --install --prefix`,
# deb_install_test.sh for the Debian package). Needs desktop-file-validate
# (desktop-file-utils), appstreamcli (appstream), dpkg-parsechangelog
# (dpkg-dev), gio (libglib2.0-bin), Xvfb, xdotool and xprop (x11-utils).
# Each check prints what it found wrong and exits 1.

source "$(dirname "${BASH_SOURCE[0]}")/../support/xvfb.sh"

programs=(curvelab cloudsky wavefield)
icon_sizes=(16 32 48 64 128 256)
metainfo_id=org.example.noise_demos

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

finish() {
    echo "PASS: $*"
}

# The width and height stored in a PNG file's header, as "W H"; fails when
# the file is not a PNG.
png_size() {
    local signature
    signature="$(od -An -tx1 -N8 "$1" | tr -d ' \n')"
    [[ "$signature" == 89504e470d0a1a0a ]] || fail "$1 is not a PNG file"
    echo "$((16#$(od -An -tx1 -j16 -N4 "$1" | tr -d ' \n'))) $((16#$(od -An -tx1 -j20 -N4 "$1" | tr -d ' \n')))"
}

# Checks everything the suite installs under PREFIX (/usr for the package,
# ~/.local for a user) for version VERSION.
check_installed_tree() {
    local prefix="$1" version="$2" p size out
    local share="$prefix/share"
    for p in "${programs[@]}"; do
        [[ -x "$prefix/bin/$p" ]] || fail "no program $prefix/bin/$p"
        local entry="$share/applications/$p.desktop"
        [[ -f "$entry" ]] || fail "no menu entry $entry"
        grep -qx "Exec=$prefix/bin/$p" "$entry" || fail "$entry does not start $prefix/bin/$p: $(grep '^Exec' "$entry")"
        grep -qx "Icon=$p" "$entry" || fail "$entry: Icon= is not $p"
        # One main category (Education), so that menus list the program once.
        grep -qx "Categories=Education;ComputerScience;" "$entry" ||
            fail "$entry: Categories= is not Education;ComputerScience;"
        grep -qx "StartupWMClass=$p" "$entry" || fail "$entry: StartupWMClass= is not $p"
        grep -qx "Type=Application" "$entry" || fail "$entry: Type= is not Application"
        grep -q "^Comment=." "$entry" || fail "$entry has no comment"
        for size in "${icon_sizes[@]}"; do
            local icon="$share/icons/hicolor/${size}x${size}/apps/$p.png"
            [[ -f "$icon" ]] || fail "no icon $icon"
            [[ "$(png_size "$icon")" == "$size $size" ]] || fail "$icon is $(png_size "$icon"), not ${size}x${size}"
        done
        local page="$share/man/man1/$p.1.gz"
        [[ -f "$page" ]] || fail "no manual page $page"
        zcat "$page" | head -1 | grep -q "^\.TH ${p^^} 1 [0-9-]* \"noise demos $version\"" ||
            fail "$page does not open with .TH ${p^^} 1 <date> \"noise demos $version\": $(zcat "$page" | head -1)"
    done

    # Not even a hint: a hint (two main categories, say) is a real fault of
    # how menus show the entry.
    out="$(desktop-file-validate "$share/applications/"{curvelab,cloudsky,wavefield}.desktop 2>&1)" ||
        fail "desktop-file-validate: $out"
    [[ -z "$out" ]] || fail "desktop-file-validate has something to say: $out"
    local metainfo="$share/metainfo/$metainfo_id.metainfo.xml"
    [[ -f "$metainfo" ]] || fail "no AppStream entry $metainfo"
    out="$(appstreamcli validate --no-net "$metainfo" 2>&1)" || fail "appstreamcli validate: $out"
    echo "appstreamcli validate: $out"
    grep -q "<release version=\"$version\" date=\"[0-9-]*\">" "$metainfo" || fail "$metainfo lists no release $version"
    for p in "${programs[@]}"; do
        grep -q "<keyword>$p</keyword>" "$metainfo" || fail "$metainfo has no keyword $p, so a search for it finds nothing"
    done

    local doc="$share/doc/noise-demos"
    head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "$doc/copyright is not in Debian's machine-readable form"
    grep -qx 'License: Expat' "$doc/copyright" || fail "$doc/copyright does not name the Expat (MIT) licence"
    local changelog
    changelog="$(mktemp)"
    zcat "$doc/changelog.gz" >"$changelog"
    out="$(dpkg-parsechangelog -l "$changelog" -S Version 2>&1)" || { rm -f "$changelog"; fail "$doc/changelog.gz: $out"; }
    rm -f "$changelog"
    [[ "$out" == "$version" ]] || fail "$doc/changelog.gz's newest entry is $out, not $version"
}

# Starts a menu entry as a desktop menu does (GLib's launcher, `gio launch`)
# on a private Xvfb and checks that the program's window appears, made by a
# process running EXPECTED (the installed program's path); ends both.
check_entry_launches() {
    local entry="$1" expected="$2" name
    name="$(basename "$entry" .desktop)"
    start_xvfb || fail "Xvfb did not start"
    local display=$xvfb_display
    local window pid exe wm_class
    env -u DBUS_SESSION_BUS_ADDRESS DISPLAY="$display" gio launch "$entry" ||
        { stop_xvfb; fail "gio launch $entry failed"; }
    window="$(DISPLAY="$display" timeout 15 xdotool search --sync --classname "^$name\$" | head -1)" || true
    pid="$( [[ -n "$window" ]] && DISPLAY="$display" xdotool getwindowpid "$window")" || true
    exe="$( [[ -n "$pid" ]] && readlink "/proc/$pid/exe")" || true
    wm_class="$( [[ -n "$window" ]] && DISPLAY="$display" xprop -id "$window" WM_CLASS)" || true
    if [[ -n "$pid" ]]; then
        kill "$pid"
        for _ in $(seq 50); do [[ -e "/proc/$pid" ]] || break; sleep 0.1; done
    fi
    stop_xvfb
    [[ -n "$window" ]] || fail "launching $entry showed no window of class $name"
    [[ "$exe" == "$expected" ]] || fail "launching $entry ran '$exe', not $expected"
    # Task bars and docks match the window to its entry by StartupWMClass.
    local startup_class
    startup_class="$(sed -n 's/^StartupWMClass=//p' "$entry")"
    [[ "$wm_class" == "WM_CLASS(STRING) = \"$startup_class\", \"$startup_class\"" ]] ||
        fail "$entry: StartupWMClass=$startup_class, but the window's $wm_class"
    echo "launched $entry: window $window of $exe"
}
