"""Firefox's own memory reports (what about:memory shows), taken from a
running browser and summarised for the page under test.

    reports = MemoryReports()
    browser = webharness.open_browser("firefox", environment=reports.environment)
    report = reports.take()            # one report of every process
    summary = summarise(report, "wavefield")
    reports.close()

Firefox writes a report of all its processes when its main process gets
SIGRTMIN (its memory-info dumper, on by default on Linux, headless too;
SIGRTMIN + 1 minimizes memory first),
as a gzipped JSON file in its temporary folder ($TMPDIR). take() signals the browser's
main process among this process's descendants and waits for the file.
Writes only into its own temporary folder, removed by close().
"""

import collections
import gzip
import json
import os
import re
import shutil
import signal
import tempfile
import time

import cpulimit

# Report kinds and units, as the memory reporter numbers them.
KIND_NONHEAP, KIND_HEAP, KIND_OTHER = 0, 1, 2
UNITS_BYTES = 0

_ADDRESS = re.compile(r"0x[0-9a-f]+")


class MemoryReports:
    """Memory reports of the Firefox started after this object."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="firefox-memory-reports-")
        # The browser's environment: its temporary folder is where it
        # writes the reports (its profile goes there too, removed on close).
        self.environment = {"TMPDIR": self.folder}

    def _main_process(self):
        for pid in cpulimit._descendants(os.getpid()):
            command = cpulimit._read("/proc/%d/cmdline" % pid).split("\0")
            if os.path.basename(command[0]).startswith("firefox") and "-contentproc" not in command:
                return pid
        raise RuntimeError("no Firefox main process below this one")

    def take(self, minimize=False, timeout=60):
        """One report of every process of the browser: the list of its
        entries ({process, path, kind, units, amount, description}). With
        minimize, every process first frees what it can (its garbage
        collections and cycle collections run, as about:memory's "Minimize
        memory usage" does), so what is left is what is held."""
        before = set(os.listdir(self.folder))
        os.kill(self._main_process(), signal.SIGRTMIN + 1 if minimize else signal.SIGRTMIN)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            done = [name for name in set(os.listdir(self.folder)) - before
                    if name.startswith("unified-memory-report-") and name.endswith(".json.gz")]
            if done:
                path = os.path.join(self.folder, done[0])
                with gzip.open(path, "rt") as f:
                    data = json.load(f)
                os.unlink(path)
                return data["reports"]
            time.sleep(0.2)
        raise RuntimeError("Firefox wrote no memory report within %d s" % timeout)

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def page_process(reports, page):
    """The name of the process ("web (pid N)" or so) whose window is the
    page whose file name begins with `page` (e.g. "wavefield")."""
    marker = "\\" + page
    for entry in reports:
        if entry["path"].startswith("explicit/window-objects/top(http") and marker in entry["path"]:
            return entry["process"]
    return None


def process_pid(process):
    found = re.search(r"pid (\d+)", process or "")
    return int(found.group(1)) if found else None


def _bytes(reports, process):
    return [e for e in reports if e["process"] == process and e["units"] == UNITS_BYTES]


def explicit_tree(reports, process, depth):
    """The explicit allocations of one process by the first `depth` parts of
    their paths, addresses taken out (so a worker or zone keeps its key
    from report to report), heap-unclassified among them: {path: bytes}."""
    tree = collections.defaultdict(int)
    heap = 0
    allocated = 0
    for e in _bytes(reports, process):
        path = e["path"]
        if path == "heap-allocated":
            allocated = e["amount"]
        if not path.startswith("explicit/"):
            continue
        if e["kind"] == KIND_HEAP:
            heap += e["amount"]
        key = "/".join(_ADDRESS.sub("0x", path).split("/")[:depth])
        tree[key] += e["amount"]
    if allocated:
        tree["explicit/heap-unclassified"] += allocated - heap
    return dict(tree)


def _other(reports, process, path):
    for e in _bytes(reports, process):
        if e["path"] == path:
            return e["amount"]
    return None


def summarise(reports, page):
    """What the page's process holds, in bytes: its resident and unique
    resident memory, all explicit allocations, heap-unclassified, the
    page's window, each worker (the program's, the band workers, the
    service worker) and the main process's resident memory and graphics.
    Keys with no report are left out."""
    process = page_process(reports, page)
    if process is None:
        raise RuntimeError("no process in the report shows %s" % page)
    tree = explicit_tree(reports, process, 5)
    summary = {"process": process,
               "resident": _other(reports, process, "resident"),
               "resident-unique": _other(reports, process, "resident-unique"),
               "heap-allocated": _other(reports, process, "heap-allocated"),
               "explicit": sum(tree.values()),
               "heap-unclassified": tree.get("explicit/heap-unclassified", 0),
               "window": sum(v for k, v in tree.items() if k.startswith("explicit/window-objects/")),
               "js-non-window": sum(v for k, v in tree.items() if k.startswith("explicit/js-non-window/"))}
    workers = collections.defaultdict(int)
    for key, amount in explicit_tree(reports, process, 4).items():
        found = re.match(r"explicit/workers/workers\([^)]*\)/worker\((.*)$", key)
        if found:
            name = found.group(1).split(",")[0].split("?")[0].replace("\\", "/").rsplit("/", 1)[-1]
            workers["worker " + name] += amount
    summary.update(workers)
    mains = [e["process"] for e in reports if e["process"].startswith("Main Process")]
    if mains:
        summary["main resident"] = _other(reports, mains[0], "resident")
        summary["main gfx"] = sum(v for k, v in explicit_tree(reports, mains[0], 2).items()
                                  if k == "explicit/gfx")
    return summary


def growth(first, last, count=10):
    """The entries of two explicit trees that grew most from first to last:
    [(path, first bytes, last bytes)], largest growth first."""
    keys = set(first) | set(last)
    rows = [(k, first.get(k, 0), last.get(k, 0)) for k in keys]
    rows.sort(key=lambda row: row[2] - row[1], reverse=True)
    return rows[:count]
