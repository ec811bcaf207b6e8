#!/usr/bin/env bash
# Measures the kit's message box under valgrind (not part of CI):
#   tools/valgrind_box.sh [build-dir] [box counts...]
#       (defaults: build-linux, and the counts 1 10 20)
# Each run has a private Xvfb of its own, so the runs go side by side:
#   - helgrind, through 10 close -> Cancel cycles and a close -> OK:
#     the number of reports and the functions they are in;
#   - memcheck, once for each box count N (N-1 Cancels and an OK): bytes
#     definitely and indirectly lost and still reachable; between the
#     smallest and the largest count, the still-reachable allocation stacks
#     that grew.
# Logs are kept in <build-dir>/valgrind-box/ (SDL's D-Bus start-up may fork a
# short-lived helper whose lines land there too; only the program's own are
# summed up).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/tests/support/xvfb.sh"
build="$ROOT/${1:-build-linux}"
out="$build/valgrind-box"
mkdir -p "$out"
cmake --build "$build" --target curvelab box_cycles >/dev/null
program="$build/curvelab/curvelab"
driver="$build/tools/snap/box_cycles"
boxTitle="$(readlink -f "$program")"

counts=("${@:2}")
[ ${#counts[@]} -gt 0 ] || counts=(1 10 20)

# run NAME CANCELS VALGRIND-OPTIONS...: one run of curvelab under valgrind,
# on an X server of its own.
run() {
    local name=$1 cancels=$2
    shift 2
    start_xvfb || { echo "$name: Xvfb did not start"; return; }
    # Fair scheduling: with valgrind's default lock the drawing main thread
    # can starve the window thread for minutes.
    DISPLAY="$xvfb_display" valgrind --fair-sched=yes "$@" --log-file="$out/$name.log" "$program" >/dev/null 2>&1 &
    local pid=$!
    echo "$pid" >"$out/$name.pid"
    DISPLAY="$xvfb_display" "$driver" --title curvelab --box-title "$boxTitle" --cancels "$cancels" \
        --timeout-ms 240000 >"$out/$name.driver.log" 2>&1 || echo "$name: the driver failed (see $out/$name.driver.log)"
    wait "$pid" || true
    stop_xvfb
}

run helgrind-10 10 --tool=helgrind &
for n in "${counts[@]}"; do
    run "memcheck-$n" $((n - 1)) --tool=memcheck --leak-check=full --show-leak-kinds=all &
done
wait

echo "helgrind, 10 x Cancel + OK:"
grep -E "^==$(cat "$out/helgrind-10.pid")== ERROR SUMMARY" "$out/helgrind-10.log" | sed 's/^==[0-9]*== /  /'
# Each report by kind, its innermost frame, and the innermost frame of the
# kit or program code (if any) in this access and in the conflicting one.
grep -E "^==$(cat "$out/helgrind-10.pid")==" "$out/helgrind-10.log" >"$out/helgrind-10.own.log"
python3 - "$out/helgrind-10.own.log" <<'PY'
import collections, re, sys
reports = collections.Counter()
block = []
KINDS = r"Possible data race|Lock order|unlocked|call to|unlock|Thread #\d+: "
def flush():
    start = next((i for i, line in enumerate(block) if re.search(KINDS, line)), None)
    if start is None:
        return
    head = block[start]
    stacks, current = [], []
    for line in block[start + 1:]:
        m = re.match(r"\s+(at|by) 0x[0-9A-F]+: (.*)", line)
        if m:
            current.append(m.group(2))
        elif current:
            stacks.append(current)
            current = []
    if current:
        stacks.append(current)
    def own(stack):
        for f in stack:
            if "kit::" in f or "/curvelab)" in f or "createCanvas" in f:
                return re.sub(r"\(.*", "", re.sub(r" \(in [^)]*\)", "", f))
        return "no kit frame"
    kind = re.split(r" at 0x| during ", head)[0]
    inner = re.sub(r" \(in ([^)]*)\)", lambda m: " (" + m.group(1).split("/")[-1] + ")", stacks[0][0]) if stacks else "?"
    mine = own(stacks[0]) if stacks else "?"
    other = own(stacks[1]) if len(stacks) > 1 else "-"
    reports[(kind, inner, mine, other)] += 1
for raw in open(sys.argv[1], errors="replace"):
    line = re.sub(r"^==\d+== ?", "", raw.rstrip("\n"))
    if line.startswith("-----") or line.startswith("---Thread-Announcement"):
        flush()
        block = []
    elif line.strip():
        block.append(line)
flush()
print("  reports (contexts) found:", sum(reports.values()))
for (kind, inner, mine, other), n in reports.most_common():
    print(f"  {n:3d} x {kind}: in {inner}\n        kit frame: {mine}; conflicting access: {other}")
PY
for n in "${counts[@]}"; do
    echo "memcheck, $n box(es):"
    grep -E "^==$(cat "$out/memcheck-$n.pid")== +(definitely lost|indirectly lost|possibly lost|still reachable):" \
        "$out/memcheck-$n.log" | sed 's/^==[0-9]*== */  /'
done
# The loss records whose bytes differ between the fewest and the most boxes,
# matched by their allocation stacks.
sorted=($(printf '%s\n' "${counts[@]}" | sort -n))
low=${sorted[0]} high=${sorted[${#sorted[@]}-1]}
if [ "$low" != "$high" ]; then
    echo "still-reachable and lost records that grew from $low to $high boxes:"
    python3 - "$out/memcheck-$low.log" "$(cat "$out/memcheck-$low.pid")" \
        "$out/memcheck-$high.log" "$(cat "$out/memcheck-$high.pid")" <<'PY'
import collections, re, sys
def records(path, pid):
    found = {}
    lines = [re.sub(r"^==\d+== ?", "", l.rstrip("\n")) for l in open(path, errors="replace")
             if l.startswith(f"=={pid}==")]
    i = 0
    while i < len(lines):
        m = re.match(r"([\d,]+) bytes in ([\d,]+) blocks are (.*) in loss record", lines[i])
        if not m:
            m2 = re.match(r"([\d,]+) \(([\d,]+) direct, ([\d,]+) indirect\) bytes in ([\d,]+) blocks are (.*) in loss record", lines[i])
            if not m2:
                i += 1
                continue
            size, blocks, kind = m2.group(1), m2.group(4), m2.group(5)
        else:
            size, blocks, kind = m.groups()
        stack = []
        i += 1
        while i < len(lines) and re.match(r"\s+(at|by) 0x", lines[i]):
            stack.append(re.sub(r"^\s+(at|by) 0x[0-9A-F]+: ", "", lines[i]))
            i += 1
        key = (kind, tuple(stack))
        b, n = found.get(key, (0, 0))
        found[key] = (b + int(size.replace(",", "")), n + int(blocks.replace(",", "")))
    return found
low = records(sys.argv[1], sys.argv[2])
high = records(sys.argv[3], sys.argv[4])
grown = []
for key in set(low) | set(high):
    b0, n0 = low.get(key, (0, 0))
    b1, n1 = high.get(key, (0, 0))
    if (b0, n0) != (b1, n1):
        grown.append((b1 - b0, n1 - n0, key))
grown.sort(key=lambda g: -abs(g[0]))
print(f"  {len(grown)} record(s), {sum(g[0] for g in grown):+,} bytes, {sum(g[1] for g in grown):+,} blocks")
for db, dn, (kind, stack) in grown:
    print(f"  {db:+,} B {dn:+,} blocks ({kind}):")
    for frame in stack[:14]:
        print(f"        {frame}")
PY
fi
echo "logs: $out"
