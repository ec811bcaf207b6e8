#!/usr/bin/env bash
# Measures the kit's message box under valgrind (not part of CI):
#   tools/valgrind_box.sh [build-dir]     (default: build-linux)
# On a private Xvfb, curvelab runs under
#   - helgrind, through 10 close -> Cancel cycles and a close -> OK:
#     the number of reports and the functions they are in;
#   - memcheck, through 1 box (close -> OK) and through 10 boxes (9 Cancels
#     and an OK): bytes definitely and indirectly lost and still reachable.
# Logs are kept in <build-dir>/valgrind-box/ (SDL's D-Bus start-up may fork a
# short-lived helper whose lines land there too; only the program's own are
# summed up).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$ROOT/${1:-build-linux}"
out="$build/valgrind-box"
mkdir -p "$out"
cmake --build "$build" --target curvelab box_cycles >/dev/null
program="$build/curvelab/curvelab"
driver="$build/tools/snap/box_cycles"
boxTitle="$(readlink -f "$program")"

# A private X server; its display number comes back through a pipe.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
read -r -u "$fd" number
export DISPLAY=":$number"

# run NAME CANCELS VALGRIND-OPTIONS...: one run of curvelab under valgrind.
run() {
    local name=$1 cancels=$2
    shift 2
    # Fair scheduling: with valgrind's default lock the drawing main thread
    # can starve the window thread for minutes.
    valgrind --fair-sched=yes "$@" --log-file="$out/$name.log" "$program" >/dev/null 2>&1 &
    local pid=$!
    echo "$pid" >"$out/$name.pid"
    "$driver" --title curvelab --box-title "$boxTitle" --cancels "$cancels" --timeout-ms 120000 >"$out/$name.driver.log"
    wait "$pid" || true
}

run helgrind-10 10 --tool=helgrind
run memcheck-1 0 --tool=memcheck --leak-check=full --show-leak-kinds=all
run memcheck-10 9 --tool=memcheck --leak-check=full --show-leak-kinds=all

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
for n in 1 10; do
    echo "memcheck, $n box(es):"
    grep -E "^==$(cat "$out/memcheck-$n.pid")== +(definitely lost|indirectly lost|possibly lost|still reachable):" \
        "$out/memcheck-$n.log" | sed 's/^==[0-9]*== */  /'
done
echo "logs: $out"
