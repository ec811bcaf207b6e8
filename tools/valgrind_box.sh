#!/usr/bin/env bash
# Measures the kit's message box under valgrind (not part of CI):
#   tools/valgrind_box.sh [build-dir]     (default: build-linux)
# On a private Xvfb, curvelab runs under
#   - helgrind, through 10 close -> Cancel cycles and a close -> OK:
#     the number of reports and the functions they are in;
#   - memcheck, through 1 box (close -> OK) and through 10 boxes (9 Cancels
#     and an OK): bytes definitely and indirectly lost and still reachable.
# Logs are kept in <build-dir>/valgrind-box/.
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
    valgrind "$@" --log-file="$out/$name.log" "$program" >/dev/null 2>&1 &
    local pid=$!
    "$driver" --title curvelab --box-title "$boxTitle" --cancels "$cancels" --timeout-ms 120000 >"$out/$name.driver.log"
    wait "$pid" || true
}

run helgrind-10 10 --tool=helgrind
run memcheck-1 0 --tool=memcheck --leak-check=full --show-leak-kinds=all
run memcheck-10 9 --tool=memcheck --leak-check=full --show-leak-kinds=all

echo "helgrind, 10 x Cancel + OK:"
grep -E "ERROR SUMMARY" "$out/helgrind-10.log" | sed 's/^==[0-9]*== /  /'
# The innermost frame of the kit or the program in each report, and the
# library frame above it.
awk '/^==[0-9]+== (Possible data race|Lock order|Thread #[0-9]+ unlocked|Thread #[0-9]+.s call to)/ {inreport=1; first=""; next}
     inreport && /^==[0-9]+==    (at|by) / {
        sub(/^==[0-9]+==    (at|by) 0x[0-9A-F]+: /, "");
        if (first == "") first = $0;
        if ($0 ~ /kit|curvelab|dialog|backend/) { print "  " first " <- " $0; inreport=0 }
     }
     inreport && /^==[0-9]+== $/ { if (first != "") print "  " first " (no kit frame)"; inreport=0 }' \
    "$out/helgrind-10.log" | sort | uniq -c | sort -rn | head -20
for n in 1 10; do
    echo "memcheck, $n box(es):"
    grep -E "definitely lost|indirectly lost|still reachable" "$out/memcheck-$n.log" | sed 's/^==[0-9]*== /  /'
done
echo "logs: $out"
