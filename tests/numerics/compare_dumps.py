#!/usr/bin/env python3
"""Compares two numerics_dump files section by section.

Usage: compare_dumps.py NATIVE_DUMP WASM_DUMP

Prints, for every section, its entry count, its size, the sha256 of both
builds' bytes and whether they agree, with the first differing entry of a
section that differs; then the sha256 of both whole files.

Sections named libm-* hold the raw results of the C libraries' cos and sin
(glibc natively, musl in WebAssembly) at the inputs the programs pass. They
are reported, with the number of values that differ and by how many units
in the last place, but do not decide the result: what the programs compute
from them is in the other sections. Exits 1 when any other section differs
in any byte (or the sections do not match), 0 otherwise.
"""
import struct
import hashlib
import sys


def sections(path):
    """The (name, count, bytes) of every section of a dump, in order."""
    result = []
    with open(path, "rb") as f:
        data = f.read()
    pos = 0
    while pos < len(data):
        end = data.index(b"\n", pos)
        words = data[pos:end].decode("ascii").split()
        if len(words) != 4 or words[0] != "section":
            raise SystemExit(f"{path}: bad section header at byte {pos}")
        name, count, size = words[1], int(words[2]), int(words[3])
        body = data[end + 1:end + 1 + size]
        if len(body) != size or data[end + 1 + size:end + 2 + size] != b"\n":
            raise SystemExit(f"{path}: section {name} is cut short")
        result.append((name, count, body))
        pos = end + 2 + size
    return result, hashlib.sha256(data).hexdigest()


def first_difference(a, b, entry_size):
    for i in range(min(len(a), len(b))):
        if a[i] != b[i]:
            return i // entry_size if entry_size else i
    return min(len(a), len(b))


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    native, native_hash = sections(sys.argv[1])
    wasm, wasm_hash = sections(sys.argv[2])
    same = len(native) == len(wasm)
    libm_same = True
    total = 0
    print(f"{'section':<28}{'entries':>12}{'bytes':>12}  sha256 (native)   sha256 (wasm)     result")
    for (name, count, body), other in zip(native, wasm):
        oname, ocount, obody = other
        ok = name == oname and count == ocount and body == obody
        informational = name.startswith("libm-")
        if informational:
            libm_same &= ok
        else:
            same &= ok
        total += count
        print(f"{name:<28}{count:>12}{len(body):>12}  {hashlib.sha256(body).hexdigest()[:16]}  "
              f"{hashlib.sha256(obody).hexdigest()[:16]}  {'same' if ok else 'DIFFERENT'}")
        if not ok and informational and len(body) == len(obody):
            a = struct.unpack(f"<{len(body) // 8}q", body)
            b = struct.unpack(f"<{len(obody) // 8}q", obody)
            ulps = [abs(x - y) for x, y in zip(a, b) if x != y]
            print(f"    (informational) {len(ulps)} of {len(a)} values differ, by at most {max(ulps)} ulp")
        elif not ok and count and len(body) % count == 0 and name == oname:
            size = len(body) // count
            print(f"    first difference at entry {first_difference(body, obody, size)} "
                  f"(entries of {size} bytes)")
    print(f"{len(native)} sections, {total} entries")
    print(f"native {sys.argv[1]}: sha256 {native_hash}")
    print(f"wasm   {sys.argv[2]}: sha256 {wasm_hash}")
    if same and native_hash == wasm_hash:
        print("identical")
        return 0
    if same:
        print("every result of the programs' units is identical; only the raw libm values (libm-*) differ")
        return 0
    print("DIFFERENT")
    return 1


if __name__ == "__main__":
    sys.exit(main())
