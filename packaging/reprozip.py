#!/usr/bin/env python3
"""Writes a zip archive that is the same, byte for byte, on every run.

    reprozip.py OUTPUT.zip TOP FOLDER

Every file and folder under FOLDER goes into OUTPUT.zip under the folder
TOP/, in sorted order, with the time SOURCE_DATE_EPOCH (seconds since
1970, UTC; 1980-01-01, the earliest time a zip can hold, when unset or
earlier), fixed permissions (0755 for folders and executable files, 0644
for the others), no owners and no extra fields. Prints the archive's path.
"""

import os
import stat
import sys
import time
import zipfile

ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC


def zip_time():
    """The entries' time: SOURCE_DATE_EPOCH as a UTC date, at least 1980."""
    epoch = max(int(os.environ.get("SOURCE_DATE_EPOCH", ZIP_EPOCH)), ZIP_EPOCH)
    return time.gmtime(epoch)[:6]


def entries(folder):
    """(path on disk, name in the archive relative to folder, is folder) in
    sorted order, every folder before what it holds."""
    found = []
    for current, dirs, files in os.walk(folder):
        dirs.sort()
        relative = os.path.relpath(current, folder)
        for name in dirs:
            found.append((os.path.join(current, name), os.path.normpath(os.path.join(relative, name)), True))
        for name in files:
            found.append((os.path.join(current, name), os.path.normpath(os.path.join(relative, name)), False))
    found.sort(key=lambda entry: entry[1].split(os.sep))
    return found


def info(name, mode, date_time):
    item = zipfile.ZipInfo(name, date_time)
    item.create_system = 3  # Unix, so that the permissions below are read
    item.external_attr = mode << 16
    return item


def write_zip(output, top, folder):
    date_time = zip_time()
    with zipfile.ZipFile(output + ".part", "w") as archive:
        archive.writestr(info(top + "/", stat.S_IFDIR | 0o755, date_time), b"")
        for path, name, is_folder in entries(folder):
            name = top + "/" + name.replace(os.sep, "/")
            if is_folder:
                archive.writestr(info(name + "/", stat.S_IFDIR | 0o755, date_time), b"")
                continue
            executable = os.stat(path).st_mode & stat.S_IXUSR
            item = info(name, stat.S_IFREG | (0o755 if executable else 0o644), date_time)
            item.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                archive.writestr(item, f.read(), compresslevel=9)
    os.replace(output + ".part", output)


def main(argv):
    if len(argv) != 4 or not os.path.isdir(argv[3]):
        sys.stderr.write(__doc__)
        return 2
    write_zip(argv[1], argv[2], argv[3])
    print(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
