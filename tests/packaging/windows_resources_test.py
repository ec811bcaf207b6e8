#!/usr/bin/env python3
"""Reads the built Windows programs as Windows would:
  tests/packaging/windows_resources_test.py WIN_BUILD
WIN_BUILD is the cross build (build-win). For each of curvelab.exe,
cloudsky.exe and wavefield.exe, in one table: the PE header says GUI
subsystem (objdump -p); the resources (wrestool, icoutils) hold the icon
group the kit loads (id 1) with the sizes 16 to 256 whose pixels are the
menu icons' (packaging/icons, compared with ImageMagick), the version
information (numbers and strings from the project's version, the menu
entry and LICENSE) and the manifest (asInvoker, Windows 7 to 11,
PerMonitorV2 with the older per-monitor fallback, common controls 6).
Writes only into a temporary folder. Prints one line per check and exits
non-zero if any failed."""

import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
PROGRAMS = ["curvelab", "cloudsky", "wavefield"]
ICON_SIZES = [16, 32, 48, 64, 128, 256]
ICON_ID = 1  # KIT_PROGRAM_ICON_ID in kit/win/resource_ids.h
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"

failures = 0


def check(what, problem):
    """Prints ok or FAIL for one check; problem is None or what was wrong."""
    global failures
    if problem is None:
        print("ok    " + what)
    else:
        print("FAIL  %s: %s" % (what, problem))
        failures += 1


def run(*command):
    return subprocess.run(command, check=True, capture_output=True).stdout


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"^project\(noisedemos VERSION ([0-9.]+)", f.read(), re.M).group(1)


def entry_field(program, key):
    path = os.path.join(ROOT, "packaging", "desktop", program + ".desktop.in")
    with open(path, encoding="utf-8") as f:
        return re.search("^%s=(.*)$" % key, f.read(), re.M).group(1)


def licence_copyright():
    with open(os.path.join(ROOT, "LICENSE"), encoding="utf-8") as f:
        return re.search(r"^Copyright \(c\) (.*)$", f.read(), re.M).group(1)


def resources(exe):
    """The resource list as {(type, name): size}."""
    listing = run("wrestool", "-l", exe).decode()
    found = {}
    for line in listing.splitlines():
        m = re.match(r"--type=(\d+) --name=(\d+) --language=\d+ \[.*size=(\d+)\]", line)
        if m:
            found[(int(m.group(1)), int(m.group(2)))] = int(m.group(3))
    return found


def version_nodes(block, offset=0):
    """One node of a VERSIONINFO resource and its children: (key, value
    bytes, value offset, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", block, offset)
    key_end = offset + 6
    while block[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = block[offset + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = 2 * value_length if kind == 1 else value_length  # text counts in UTF-16 units
    children, at = [], (value_at + value_size + 3) & ~3
    while at < offset + length:
        child = version_nodes(block, at)
        children.append(child)
        at = (at + struct.unpack_from("<H", block, at)[0] + 3) & ~3
    return key, block[value_at:value_at + value_size], value_at, children


def version_strings(block):
    """The StringFileInfo values of a VERSIONINFO resource by key, and the
    offset of its fixed part."""
    key, _, fixed_at, children = version_nodes(block)
    values = {}
    for info in children:
        if info[0] == "StringFileInfo":
            for table in info[3]:
                for name, value, _, _ in table[3]:
                    values[name] = value.decode("utf-16-le").rstrip("\0")
    return values, fixed_at


def check_icon(program, exe, work):
    group = os.path.join(work, program + ".ico")
    with open(group, "wb") as f:
        f.write(run("wrestool", "-x", "--type=14", "--name=%d" % ICON_ID, exe))
    listing = run("icotool", "-l", group).decode()
    sizes = sorted(int(m) for m in re.findall(r"--width=(\d+)", listing))
    check("%s.exe: icon group %d holds the sizes %s" % (program, ICON_ID, ICON_SIZES),
          None if sizes == ICON_SIZES else "it holds %s" % sizes)
    pictures = os.path.join(work, program + "-icons")
    os.mkdir(pictures)
    run("icotool", "-x", "-o", pictures, group)
    wrong = []
    for size in ICON_SIZES:
        found = [n for n in os.listdir(pictures) if "_%dx%dx" % (size, size) in n]
        source = os.path.join(ROOT, "packaging", "icons", "hicolor", "%dx%d" % (size, size), "apps", program + ".png")
        if len(found) != 1:
            wrong.append("%d: %d pictures" % (size, len(found)))
            continue
        compared = subprocess.run(["compare", "-metric", "AE", source, os.path.join(pictures, found[0]), "null:"],
                                  capture_output=True, text=True)
        if compared.stderr.strip() != "0":
            wrong.append("%d: %s pixels differ" % (size, compared.stderr.strip()))
    check("%s.exe: every size of the icon has the menu icon's pixels" % program, "; ".join(wrong) or None)


def check_version(program, exe, version):
    block = run("wrestool", "-x", "--raw", "--type=16", "--name=1", exe)
    values, fixed_at = version_strings(block)
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", block, fixed_at)
    numbers = [int(n) for n in version.split(".")] + [0] * (4 - len(version.split(".")))
    expected = ((numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3])
    problem = None
    if signature != 0xFEEF04BD:
        problem = "no fixed file information"
    elif (file_ms, file_ls) != expected or (product_ms, product_ls) != expected:
        problem = "file %x.%x, product %x.%x" % (file_ms, file_ls, product_ms, product_ls)
    check("%s.exe: the version numbers are %s" % (program, ".".join(map(str, numbers))), problem)
    holder = re.sub(r"^\d+ ", "", licence_copyright())
    wanted = {
        "FileDescription": "%s - %s" % (program, entry_field(program, "GenericName")),
        "Comments": entry_field(program, "Comment"),
        "ProductName": "Noise demos",
        "FileVersion": version,
        "ProductVersion": version,
        "OriginalFilename": program + ".exe",
        "InternalName": program,
        "CompanyName": holder,
        "LegalCopyright": "Copyright (c) %s. MIT licence." % licence_copyright(),
    }
    wrong = ["%s is %r, not %r" % (k, values.get(k), v) for k, v in wanted.items() if values.get(k) != v]
    check("%s.exe: Properties > Details: description, product, version, licence, file name" % program,
          "; ".join(wrong) or None)


def check_manifest(program, exe, version):
    text = run("wrestool", "-x", "--raw", "--type=24", "--name=1", exe)
    try:
        manifest = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        check("%s.exe: the manifest is XML" % program, str(error))
        return
    identity = manifest.find(ASM_V1 + "assemblyIdentity")
    check("%s.exe: the manifest names the program and its version" % program,
          None if identity is not None and identity.get("version") == version + ".0"
          and identity.get("name", "").endswith("." + program) else "assemblyIdentity %r" % (
              identity.attrib if identity is not None else None))
    levels = [e.get("level") for e in manifest.iter(ASM_V3 + "requestedExecutionLevel")]
    check("%s.exe: runs asInvoker" % program, None if levels == ["asInvoker"] else "levels %s" % levels)
    ids = {e.get("Id") for e in manifest.iter(COMPATIBILITY + "supportedOS")}
    missing = [name for guid, name in SUPPORTED_OS.items() if guid not in ids]
    check("%s.exe: supportedOS Windows 7, 8, 8.1, 10 and 11" % program,
          "missing %s" % missing if missing else None)
    awareness = [e.text for e in manifest.iter(SETTINGS_2016 + "dpiAwareness")]
    aware = [e.text for e in manifest.iter(SETTINGS_2005 + "dpiAware")]
    check("%s.exe: PerMonitorV2, with per-monitor dpiAware for older Windows" % program,
          None if awareness == ["PerMonitorV2, PerMonitor"] and aware == ["true/pm"]
          else "dpiAwareness %s, dpiAware %s" % (awareness, aware))
    controls = [e.attrib for e in manifest.iter(ASM_V1 + "assemblyIdentity")
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    check("%s.exe: common controls version 6" % program,
          None if len(controls) == 1 and controls[0].get("version") == "6.0.0.0"
          and controls[0].get("publicKeyToken") == "6595b64144ccf1df" else "%s" % controls)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.realpath(sys.argv[1])
    version = project_version()
    with tempfile.TemporaryDirectory() as work:
        for program in PROGRAMS:
            exe = os.path.join(build, program, program + ".exe")
            if not os.path.isfile(exe):
                check("%s.exe is built" % program, "no %s" % exe)
                continue
            header = run("i686-w64-mingw32-objdump", "-p", exe).decode()
            subsystem = re.search(r"^Subsystem\s+\S+\s+\((.*)\)", header, re.M)
            check("%s.exe: a GUI-subsystem program (no console window of its own)" % program,
                  None if subsystem and subsystem.group(1) == "Windows GUI"
                  else "subsystem %s" % (subsystem.group(1) if subsystem else "not found"))
            found = resources(exe)
            kinds = {3: "icons", 14: "icon group", 16: "version", 24: "manifest"}
            missing = [name for kind, name in kinds.items() if not any(k == kind for k, _ in found)]
            check("%s.exe: resources hold icons, an icon group, a version and a manifest" % program,
                  "no %s" % ", ".join(missing) if missing else None)
            if missing:
                continue
            check_icon(program, exe, work)
            check_version(program, exe, version)
            check_manifest(program, exe, version)
    if failures:
        print("%d check(s) FAILED" % failures)
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
