#!/usr/bin/env python3
"""Start-up time and memory of the program against the floor (a bare WebKitGTK window
with one web view, bench/floor_webview.c) on the same stand-in page.

Both run under the end-to-end harness's X server (Xvfb + openbox + a private session
bus) with the same environment, each launch with a fresh HOME and XDG directories, in
alternating order. For each launch it measures:
  - start-up: from the launch to the arrival of the report that the page POSTs after its
    load event (the page's first load finished), plus where the navigation began
    (performance.timeOrigin) and the CPU time the process tree had used by then;
  - memory of the whole process tree (the launched process and every process of its
    session: the engine's web and network processes) a few seconds after the load:
    PSS from /proc/<pid>/smaps_rollup, with RSS and private memory beside it.

Not a test: nothing here asserts, and CI does not run it. scripts/bench.sh runs it.
"""

import argparse
import collections
import json
import math
import os
import queue
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import harness  # noqa: E402  (after the path is set)

PAGE = HERE / "pages" / "startup.html"
PAGE_PATH = "/selvarine.php"  # where the program looks on the maker's site
REPORT = "startup"
TIME_TARGET = 1.05            # program/floor, median start-up
MEMORY_TARGET_MIB = 5.0       # program - floor, median tree PSS
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
MEMORY_KEYS = ("pss", "rss", "private", "anonymous")


class StampedQueue(queue.Queue):
    """The site's report queue, stamping each report with its arrival time."""

    def put(self, item, block=True, timeout=None):
        super().put((time.monotonic(), item), block, timeout)


def read_stat(pid):
    """(ppid, session, cpu seconds, state, start in seconds after boot) of a process, or
    None once it is gone."""
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    # fields[0] is field 3 of proc(5): state, ppid, pgrp, session, ..., utime (14), stime (15)
    return (int(fields[1]), int(fields[3]), (int(fields[11]) + int(fields[12])) / CLOCK_TICKS, fields[0],
            int(fields[19]) / CLOCK_TICKS)


def process_tree(root):
    """Every live process in the launched process's session or below it."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = read_stat(int(entry))
            if stat and stat[3] != "Z":
                table[int(entry)] = stat
    members = {pid for pid, stat in table.items() if stat[1] == root}
    if root in table:
        members.add(root)
    grew = True
    while grew:
        below = {pid for pid, stat in table.items() if stat[0] in members} - members
        members |= below
        grew = bool(below)
    return {pid: table[pid] for pid in members}


def process_kind(pid, root):
    if pid == root:
        return "ui"
    try:
        name = Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "gone"
    if name.startswith("WebKitWebProces"):
        return "web"
    if name.startswith("WebKitNetworkPr"):
        return "network"
    return name


def memory_of(pid):
    """Pss, Rss, private (Private_Clean + Private_Dirty) and anonymous memory in KiB from
    smaps_rollup."""
    values = {}
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                values[parts[0][:-1]] = int(parts[1])
    except OSError:
        return None
    return {"pss": values.get("Pss", 0), "rss": values.get("Rss", 0),
            "private": values.get("Private_Clean", 0) + values.get("Private_Dirty", 0),
            "anonymous": values.get("Anonymous", 0)}


def tree_footprint(pids):
    """The physical memory of a process tree in KiB, each page counted once however many
    of the tree's processes map it, and each process's share of it (its PSS within the
    tree: a page mapped by n of the tree's processes counts 1/n to each). Unlike the
    kernel's PSS this ignores processes outside the tree, so another program that shares
    the same libraries cannot change it. None where the page frames cannot be read (that
    needs root)."""
    frames = {}
    anonymous = {}
    for pid in pids:
        try:
            smaps = Path(f"/proc/{pid}/smaps").read_text().splitlines()
            pagemap = open(f"/proc/{pid}/pagemap", "rb")
        except OSError:
            continue
        with pagemap:
            own = []
            private_anonymous = 0
            region = None
            for line in smaps:
                head = line.split(None, 5)
                if "-" in head[0] and len(head) >= 5:
                    start, end = (int(x, 16) for x in head[0].split("-"))
                    path = head[5] if len(head) > 5 else ""
                    private = head[1][3] == "p"
                    # Private anonymous memory is the process's own (its children were
                    # spawned with exec, never forked copies): count it from Rss.
                    region = ("anonymous" if private and (not path or path in ("[heap]", "[stack]")
                                                          or path.startswith("[anon:"))
                              else "skip" if path in ("[vdso]", "[vvar]", "[vsyscall]") else "frames", start, end)
                elif head[0] == "Rss:" and region:
                    kind, start, end = region
                    rss = int(head[1])
                    if rss == 0 or kind == "skip":
                        continue
                    if kind == "anonymous":
                        private_anonymous += rss
                        continue
                    pagemap.seek(start // PAGE_SIZE * 8)
                    for (entry,) in struct.iter_unpack("<Q", pagemap.read((end - start) // PAGE_SIZE * 8)):
                        if entry >> 63:
                            frame = entry & ((1 << 55) - 1)
                            if frame == 0:
                                return None  # frames hidden from this user
                            own.append(frame)
            frames[pid] = own
            anonymous[pid] = private_anonymous
    counts = collections.Counter()
    for own in frames.values():
        counts.update(set(own))
    page_kib = PAGE_SIZE // 1024
    shares = {pid: anonymous[pid] + page_kib * sum(1 / counts[frame] for frame in set(own))
              for pid, own in frames.items()}
    return sum(anonymous.values()) + page_kib * len(counts), shares


def launch_env(display, home):
    """The environment harness.Program gives the program, for either executable."""
    env = dict(display.env)
    env.update({"HOME": str(home), "XDG_DATA_HOME": str(home / "data"), "XDG_CONFIG_HOME": str(home / "config"),
                "XDG_CACHE_HOME": str(home / "cache"), "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1",
                "LIBGL_ALWAYS_SOFTWARE": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"})
    return env


def stop_tree(root):
    """Kills the launched process and everything of its session, and waits until all are gone."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        tree = process_tree(root)
        if not tree:
            return
        for pid in tree:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)
    raise RuntimeError(f"processes of session {root} outlived SIGKILL")


def wait_report(reports, timeout):
    deadline = time.monotonic() + timeout
    while True:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return None
        try:
            arrived, report = reports.get(timeout=remaining)
        except queue.Empty:
            return None
        if report.get("name") == REPORT:
            return arrived, report.get("value") or {}


def run_once(kind, command, display, site, settle, timeout):
    home = Path(tempfile.mkdtemp(prefix=f"selvarine-bench-{kind}-"))
    for sub in ("data", "config", "cache"):
        (home / sub).mkdir()
    while not site.reports.empty():
        site.reports.get_nowait()
    log = open(home / "output.log", "w+")
    try:
        wall = time.time()
        start = time.monotonic()
        process = subprocess.Popen(command, env=launch_env(display, home), stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        try:
            got = wait_report(site.reports, timeout)
            if got is None:
                log.seek(0)
                raise RuntimeError(f"{kind}: no '{REPORT}' report within {timeout}s (was the program built with "
                                   f"SELVARINE_MAKER_ORIGIN={harness.MAKER_ORIGIN}?); output:\n{log.read()[-2000:]}")
            arrived, value = got
            at_load = process_tree(process.pid)
            cpu = sum(stat[2] for stat in at_load.values())
            # When the engine's processes were started, after the launched one (10 ms steps).
            spawned = {}
            cpu_of = {}
            if process.pid in at_load:
                for pid, stat in at_load.items():
                    kind_of = process_kind(pid, process.pid)
                    offset = (stat[4] - at_load[process.pid][4]) * 1000
                    spawned[kind_of] = min(offset, spawned.get(kind_of, offset))
                    cpu_of[kind_of] = cpu_of.get(kind_of, 0) + stat[2] * 1000
            time.sleep(settle)
            tree = process_tree(process.pid)
            per_kind = {}
            footprint = tree_footprint(tree)
            for pid in tree:
                memory = memory_of(pid)
                if memory is None:
                    continue
                if footprint:
                    memory["tree_pss"] = footprint[1].get(pid, 0)
                bucket = per_kind.setdefault(process_kind(pid, process.pid), {"count": 0})
                for key, amount in memory.items():
                    bucket[key] = bucket.get(key, 0) + amount
                bucket["count"] += 1
            alive = process.poll() is None
        finally:
            stop_tree(process.pid)
            process.wait()
        if not alive:
            raise RuntimeError(f"{kind} ended before its memory was measured")
        total = {key: sum(b[key] for b in per_kind.values()) for key in MEMORY_KEYS}
        total["footprint"] = footprint[0] if footprint else None
        return {
            "kind": kind,
            "start_ms": (arrived - start) * 1000,
            "navigation_start_ms": value.get("timeOrigin", 0) - wall * 1000 if value.get("timeOrigin") else None,
            "page_load_ms": value.get("loadEventEnd"),
            "cpu_ms": cpu * 1000,
            "spawn_ms": spawned,
            "cpu_of_ms": cpu_of,
            "bridge": bool(value.get("bridge")),
            "memory_kib": total,
            "processes": per_kind,
        }
    finally:
        log.close()
        shutil.rmtree(home, ignore_errors=True)


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "n": len(values)}


def fmt(stat, scale=1.0, digits=0):
    if not stat:
        return "n/a"
    f = f"{{:.{digits}f}}"
    return f"{f.format(stat['median'] * scale)} ({f.format(stat['min'] * scale)}–{f.format(stat['max'] * scale)})"


def time_verdict(ratio, geometric):
    if ratio <= TIME_TARGET:
        return "met"
    if geometric[1] > TIME_TARGET:
        return "MISSED"
    return "MISSED by the medians, but the paired interval reaches the target: too noisy to tell"


def report_results(results, out):
    by_kind = {kind: [r for r in results if r["kind"] == kind] for kind in ("program", "floor")}
    rows = [
        ("start-up to first load, ms", lambda r: r["start_ms"], 1.0, 0),
        ("  launch to navigation start, ms", lambda r: r["navigation_start_ms"], 1.0, 0),
        ("  navigation start to load end, ms", lambda r: r["page_load_ms"], 1.0, 0),
        ("  launch to network process start, ms", lambda r: r["spawn_ms"].get("network"), 1.0, 0),
        ("  launch to web process start, ms", lambda r: r["spawn_ms"].get("web"), 1.0, 0),
        ("  CPU time of the tree at load, ms", lambda r: r["cpu_ms"], 1.0, 0),
        ("    of the ui process, ms", lambda r: r["cpu_of_ms"].get("ui"), 1.0, 0),
        ("    of the web process, ms", lambda r: r["cpu_of_ms"].get("web"), 1.0, 0),
        ("    of the network process, ms", lambda r: r["cpu_of_ms"].get("network"), 1.0, 0),
        ("tree footprint after settling, MiB", lambda r: r["memory_kib"]["footprint"], 1 / 1024, 1),
        ("  tree PSS (kernel), MiB", lambda r: r["memory_kib"]["pss"], 1 / 1024, 1),
        ("  tree RSS, MiB", lambda r: r["memory_kib"]["rss"], 1 / 1024, 1),
        ("  tree private, MiB", lambda r: r["memory_kib"]["private"], 1 / 1024, 1),
        ("  tree anonymous, MiB", lambda r: r["memory_kib"]["anonymous"], 1 / 1024, 1),
    ]
    for kind in ("ui", "web", "network"):
        for key, label in (("tree_pss", "share of footprint"), ("rss", "RSS"), ("anonymous", "anonymous")):
            rows.append((f"  {kind} process {label}, MiB",
                         lambda r, k=kind, m=key: r["processes"].get(k, {}).get(m), 1 / 1024, 1))
    table = {}
    width = max(len(name) for name, *_ in rows)
    print(f"{'':{width}}  {'program: median (min–max)':>28}  {'floor: median (min–max)':>28}", file=out)
    for name, pick, scale, digits in rows:
        program = summary([pick(r) for r in by_kind["program"]])
        floor = summary([pick(r) for r in by_kind["floor"]])
        table[name.strip()] = {"program": program, "floor": floor}
        print(f"{name:{width}}  {fmt(program, scale, digits):>28}  {fmt(floor, scale, digits):>28}", file=out)

    # Rounds pair one launch of each; their ratios show how much of a gap survives the noise.
    pairs = list(zip(by_kind["program"], by_kind["floor"]))
    verdicts = {}
    print(file=out)
    for name, key, pick in (("start-up", "start-up to first load, ms", lambda r: r["start_ms"]),
                            ("CPU time of the tree", "CPU time of the tree at load, ms", lambda r: r["cpu_ms"])):
        ratio = table[key]["program"]["median"] / table[key]["floor"]["median"]
        paired = summary([pick(p) / pick(f) for p, f in pairs])
        # The geometric mean of the rounds' ratios, with a 95% interval: the pairing takes
        # out the drift of a busy machine that the medians keep.
        logs = [math.log(pick(p) / pick(f)) for p, f in pairs]
        spread = 1.96 * statistics.stdev(logs) / math.sqrt(len(logs)) if len(logs) > 1 else 0.0
        geometric = [math.exp(statistics.mean(logs) + d) for d in (0.0, -spread, spread)]
        verdicts[name] = {"ratio": ratio, "per_round": paired, "geometric_mean": geometric}
        print(f"{name} program/floor: {ratio:.3f} (medians); per round {fmt(paired, 1, 3)}, geometric mean "
              f"{geometric[0]:.3f} (95% {geometric[1]:.3f}–{geometric[2]:.3f}); "
              f"target <= {TIME_TARGET}: {time_verdict(ratio, geometric)}", file=out)
    # The footprint counts each page of the tree once. The kernel's PSS also divides pages
    # with every other process on the machine that maps the same library (another WebKit
    # program running meanwhile), so it moves with what else runs; RSS and anonymous memory
    # do not.
    for name, key, metric in (("tree footprint", "tree footprint after settling, MiB", "footprint"),
                              ("tree PSS (kernel)", "tree PSS (kernel), MiB", "pss"),
                              ("tree RSS", "tree RSS, MiB", "rss"),
                              ("tree anonymous", "tree anonymous, MiB", "anonymous")):
        if not table[key]["program"] or not table[key]["floor"]:
            continue
        delta = (table[key]["program"]["median"] - table[key]["floor"]["median"]) / 1024
        paired = summary([(p["memory_kib"][metric] - f["memory_kib"][metric]) / 1024 for p, f in pairs
                          if p["memory_kib"][metric] is not None and f["memory_kib"][metric] is not None])
        verdicts[name] = {"delta_mib": delta, "per_round_mib": paired}
        print(f"{name} program - floor: {delta:+.1f} MiB (medians); per round {fmt(paired, 1, 1)} MiB; "
              f"target <= +{MEMORY_TARGET_MIB:.0f} MiB: {'met' if delta <= MEMORY_TARGET_MIB else 'MISSED'}", file=out)
    if not all(r["bridge"] for r in by_kind["program"]):
        print("note: the page saw no bridge in some program runs", file=out)
    return {"rows": table, "verdicts": verdicts}


def main():
    default_build = ROOT / "build" / "bench"
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=str(default_build / "src" / "selvarine-desktop"))
    parser.add_argument("--floor", default=str(default_build / "bench" / "floor_webview"))
    parser.add_argument("--runs", type=int, default=10, help="measured launches of each (default 10)")
    parser.add_argument("--warmup", type=int, default=1, help="unmeasured launches of each first (default 1)")
    parser.add_argument("--settle", type=float, default=2.0, help="seconds after the load before memory (default 2)")
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--json", help="also write every run and the summary to this file")
    args = parser.parse_args()
    for path in (args.program, args.floor):
        if not os.access(path, os.X_OK):
            parser.error(f"not an executable: {path}")

    url = harness.MAKER_ORIGIN + PAGE_PATH
    commands = {"program": [args.program], "floor": [args.floor, url]}
    site = harness.StandInSite()
    site.reports = StampedQueue()
    site.serve(PAGE_PATH, PAGE.read_bytes())
    display = harness.Display(window_manager=True)
    results = []
    try:
        print(f"page {url}; {args.runs} runs each after {args.warmup} warm-up; load average "
              f"{os.getloadavg()[0]:.2f} on {os.cpu_count()} cores", flush=True)
        for round_index in range(args.warmup + args.runs):
            # Alternate which one goes first so that a drift in the machine's load hits both.
            order = ("program", "floor") if round_index % 2 == 0 else ("floor", "program")
            for kind in order:
                result = run_once(kind, commands[kind], display, site, args.settle, args.timeout)
                measured = round_index >= args.warmup
                print(f"{'run' if measured else 'warm-up'} {round_index + 1 - args.warmup if measured else '-'} "
                      f"{kind:7}: {result['start_ms']:6.0f} ms, CPU {result['cpu_ms']:5.0f} ms, "
                      f"footprint {(result['memory_kib']['footprint'] or 0) / 1024:5.1f} MiB, "
                      f"RSS {result['memory_kib']['rss'] / 1024:5.1f} MiB",
                      flush=True)
                if measured:
                    results.append(result)
        print(f"load average at the end {os.getloadavg()[0]:.2f}\n")
        overview = report_results(results, sys.stdout)
    finally:
        display.close()
        site.close()
    if args.json:
        Path(args.json).write_text(json.dumps({"runs": results, "summary": overview}, indent=1))


if __name__ == "__main__":
    main()
