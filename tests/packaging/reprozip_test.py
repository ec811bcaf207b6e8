"""Tests of packaging/reprozip.py, the zip writer of the release downloads:
the same folder gives the same bytes whatever the files' times, the order
they were made in or the umask, and the archive says what it promises.

    python3 tests/packaging/reprozip_test.py
"""

import os
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
REPROZIP = os.path.join(ROOT, "packaging", "reprozip.py")

# name, bytes, executable
FILES = [
    ("b.txt", b"second\r\n", False),
    ("a.exe", b"MZ" + bytes(range(256)) * 40, True),
    ("sub/z.wasm", b"\0asm" + b"\1" * 1000, False),
    ("sub/deeper/y.js", b"console.log(1);\n", False),
    ("A-upper.html", b"<!doctype html>\n", False),
]


def make_tree(folder, order, mtime, mode_bits):
    for name, data, executable in (FILES[i] for i in order):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, (0o755 if executable else 0o644) & mode_bits | (stat.S_IXUSR if executable else 0))
        os.utime(path, (mtime, mtime))


def write_zip(folder, output, epoch):
    env = dict(os.environ)
    if epoch is None:
        env.pop("SOURCE_DATE_EPOCH", None)
    else:
        env["SOURCE_DATE_EPOCH"] = str(epoch)
    subprocess.run([sys.executable, REPROZIP, output, "top-1.0", folder], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    with open(output, "rb") as f:
        return f.read()


class ReprozipTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="reprozip-test-")
        self.addCleanup(self.work.cleanup)

    def tree(self, label, order, mtime, mode_bits=0o777):
        folder = os.path.join(self.work.name, label)
        os.makedirs(folder)
        make_tree(folder, order, mtime, mode_bits)
        return folder

    def test_same_bytes_whatever_the_times_order_and_permissions(self):
        one = self.tree("one", [0, 1, 2, 3, 4], 1_000_000_000)
        two = self.tree("two", [4, 3, 2, 1, 0], 1_700_000_000, mode_bits=0o700)
        epoch = 1_766_000_000
        first = write_zip(one, os.path.join(self.work.name, "one.zip"), epoch)
        second = write_zip(two, os.path.join(self.work.name, "two.zip"), epoch)
        self.assertEqual(first, second)
        # Another time gives another archive: the time is really written.
        other = write_zip(one, os.path.join(self.work.name, "other.zip"), epoch + 86400)
        self.assertNotEqual(first, other)

    def test_entries_sorted_under_the_top_folder_with_the_epoch_and_fixed_modes(self):
        folder = self.tree("tree", [0, 1, 2, 3, 4], 1_000_000_000)
        output = os.path.join(self.work.name, "out.zip")
        write_zip(folder, output, 1_766_534_400)  # 2025-12-24 00:00:00 UTC
        with zipfile.ZipFile(output) as archive:
            infos = archive.infolist()
            names = [i.filename for i in infos]
            self.assertEqual(names, ["top-1.0/", "top-1.0/A-upper.html", "top-1.0/a.exe", "top-1.0/b.txt",
                                     "top-1.0/sub/", "top-1.0/sub/deeper/", "top-1.0/sub/deeper/y.js",
                                     "top-1.0/sub/z.wasm"])
            for info in infos:
                with self.subTest(entry=info.filename):
                    self.assertEqual(info.date_time, (2025, 12, 24, 0, 0, 0))
                    self.assertEqual(info.extra, b"")
                    mode = info.external_attr >> 16
                    if info.is_dir():
                        self.assertEqual(mode, stat.S_IFDIR | 0o755)
                    else:
                        executable = info.filename.endswith(".exe")
                        self.assertEqual(mode, stat.S_IFREG | (0o755 if executable else 0o644))
            for name, data, _ in FILES:
                self.assertEqual(archive.read("top-1.0/" + name), data)

    def test_times_before_1980_or_unset_become_1980(self):
        folder = self.tree("tree", [0], 1_000_000_000)
        for epoch in (None, 0, 315532799):
            with self.subTest(epoch=epoch):
                output = os.path.join(self.work.name, "old-%s.zip" % epoch)
                write_zip(folder, output, epoch)
                with zipfile.ZipFile(output) as archive:
                    self.assertEqual({i.date_time for i in archive.infolist()}, {(1980, 1, 1, 0, 0, 0)})


if __name__ == "__main__":
    unittest.main(verbosity=2)
