"""A stand-in for a slow device: each of a browser's page threads (the
renderer's main thread and every worker thread) in a cpu cgroup of its own,
allowed QUOTA microseconds of every PERIOD.

    with ThreadLimit(engine, period_us=4000, quota_us=1000) as limit:
        ...   # threads that appear meanwhile are limited within ~2 ms
    limit.limited   # {tid: thread name} of every thread that was limited

Needs root and the cgroup v1 cpu controller at /sys/fs/cgroup/cpu (this
machine's), or cgroup v2 (cpu.max "QUOTA PERIOD") at /sys/fs/cgroup when
there is no v1 cpu hierarchy. The threads are found among the descendants
of this process by their names (ENGINE_THREADS), every 2 ms on a thread of
this process, so a worker is limited within a few milliseconds of its
start. A thread started by a limited thread begins in its group (the
kernel's rule); at the next look it goes to a group of its own if it is a
page thread, and back to the root group otherwise. On leaving, every limited thread goes back to the root group and the
groups are removed. Writes only under the cgroup hierarchy.
"""

import os
import re
import threading
import time

V1_ROOT = "/sys/fs/cgroup/cpu"
V2_ROOT = "/sys/fs/cgroup"

# Per engine: (the page process's command line must match, thread names
# that are a page's threads). Linux cuts thread names to 15 characters.
ENGINE_THREADS = {
    # The renderer's main thread is named after the process; its workers
    # "DedicatedWorker thread".
    "chromium": (re.compile(r"--type=renderer"), re.compile(r"^(chromium|CrRendererMain|DedicatedWorker)")),
    # A content process ("-contentproc", main thread "Isolated Web Co" or
    # "Web Content"), its workers "DOM Worker".
    "firefox": (re.compile(r"-contentproc"), re.compile(r"^(Isolated Web Co|Web Content|DOM Worker)")),
    # The web process's main thread; its workers "WebCore: Worker".
    "webkit": (re.compile(r"WebKitWebProcess"), re.compile(r"^(WebKitWebProces|WebCore: Worker)")),
}


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def _descendants(root):
    """The process ids below root (not root itself), through each thread's
    list of the children it started."""
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        try:
            tids = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in tids:
            for child in _read("/proc/%d/task/%s/children" % (pid, tid)).split():
                found.append(int(child))
                todo.append(int(child))
    return found


class ThreadLimit:
    """Limits a browser's page threads while the block runs (see above)."""

    def __init__(self, engine, period_us=4000, quota_us=1000, interval=0.002):
        self.process_pattern, self.thread_pattern = ENGINE_THREADS[engine]
        self.period_us, self.quota_us, self.interval = period_us, quota_us, interval
        self.v1 = os.path.isfile(os.path.join(V1_ROOT, "cpu.cfs_quota_us"))
        if not self.v1 and not os.path.isfile(os.path.join(V2_ROOT, "cgroup.subtree_control")):
            raise RuntimeError("no cgroup cpu controller at %s or %s" % (V1_ROOT, V2_ROOT))
        self.base = os.path.join(V1_ROOT if self.v1 else V2_ROOT, "webperf-%d" % os.getpid())
        self.limited = {}
        self._process = {}
        self._groups = []
        self._stop = threading.Event()
        self._thread = None

    def describe(self):
        if self.v1:
            return "cgroup v1 cpu.cfs_period_us %d, cpu.cfs_quota_us %d per thread" % (
                self.period_us, self.quota_us)
        return 'cgroup v2 cpu.max "%d %d" per thread' % (self.quota_us, self.period_us)

    def __enter__(self):
        os.makedirs(self.base, exist_ok=True)
        if not self.v1:
            # v2 groups hold threads only as "threaded" children.
            with open(os.path.join(self.base, "cgroup.subtree_control"), "w") as f:
                f.write("+cpu")
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()
        return self

    def usage(self):
        """{tid: (thread name, CPU seconds used so far, times throttled)} of
        every limited thread still running."""
        tick = os.sysconf("SC_CLK_TCK")
        result = {}
        for tid, group in self._groups:
            if tid not in self.limited:
                continue
            stat = _read("/proc/%d/task/%d/stat" % (self._process[tid], tid))
            close = stat.rfind(")")
            if close < 0:
                continue
            fields = stat[close + 2:].split()
            seconds = (int(fields[11]) + int(fields[12])) / tick  # utime + stime
            throttled = 0
            for line in _read(os.path.join(group, "cpu.stat")).splitlines():
                if line.startswith("nr_throttled "):
                    throttled = int(line.split()[1])
            result[tid] = (self.limited[tid], seconds, throttled)
        return result

    def _members(self, group):
        name = "tasks" if self.v1 else "cgroup.threads"
        return [int(t) for t in _read(os.path.join(group, name)).split()]

    def _release(self, tid):
        """Moves a thread out of the limit (v2: to the unlimited base group)."""
        target = os.path.join(V1_ROOT, "tasks") if self.v1 else os.path.join(self.base, "cgroup.threads")
        try:
            with open(target, "w") as f:
                f.write(str(tid))
        except OSError:
            pass  # the thread has ended

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        for _ in range(50):
            for _, group in self._groups:
                for tid in self._members(group):
                    self._release(tid)
                try:
                    os.rmdir(group)
                except OSError:
                    pass  # an ending thread is still counted for a moment
            self._groups = [g for g in self._groups if os.path.isdir(g[1])]
            if not self._groups:
                break
            time.sleep(0.02)
        try:
            if self.v1:
                os.rmdir(self.base)
            else:
                for tid in self._members(self.base):
                    self._release(tid)
                os.rmdir(self.base)
        except OSError:
            pass
        return False

    def _limit(self, pid, tid, name):
        group = os.path.join(self.base, "t%d" % tid)
        os.makedirs(group, exist_ok=True)
        if self.v1:
            with open(os.path.join(group, "cpu.cfs_period_us"), "w") as f:
                f.write(str(self.period_us))
            with open(os.path.join(group, "cpu.cfs_quota_us"), "w") as f:
                f.write(str(self.quota_us))
            target = os.path.join(group, "tasks")
        else:
            with open(os.path.join(group, "cgroup.type"), "w") as f:
                f.write("threaded")
            with open(os.path.join(group, "cpu.max"), "w") as f:
                f.write("%d %d" % (self.quota_us, self.period_us))
            target = os.path.join(group, "cgroup.threads")
        self._groups.append((tid, group))
        try:
            with open(target, "w") as f:
                f.write(str(tid))
            self.limited[tid] = name
            self._process[tid] = pid
        except OSError:
            pass  # ended meanwhile

    def _watch(self):
        me = os.getpid()
        pages = {}
        last_scan = 0.0
        while not self._stop.is_set():
            now = time.monotonic()
            if now - last_scan > 0.01:  # new processes are rarer than new threads
                last_scan = now
                for pid in _descendants(me):
                    if pid not in pages:
                        command = _read("/proc/%d/cmdline" % pid).replace("\0", " ")
                        pages[pid] = bool(self.process_pattern.search(command))
            for tid, group in self._groups:
                for stray in self._members(group):
                    if stray != tid:
                        self._release(stray)  # a page thread among them is limited below
            for pid, is_page in list(pages.items()):
                if not is_page:
                    continue
                try:
                    tids = os.listdir("/proc/%d/task" % pid)
                except OSError:
                    pages.pop(pid)
                    continue
                for t in tids:
                    tid = int(t)
                    if tid in self.limited:
                        continue
                    name = _read("/proc/%d/task/%d/comm" % (pid, tid)).strip()
                    if self.thread_pattern.match(name):
                        self._limit(pid, tid, name)
            self._stop.wait(self.interval)
