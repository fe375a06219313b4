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
import json
import os
import queue
import shutil
import signal
import statistics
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


class StampedQueue(queue.Queue):
    """The site's report queue, stamping each report with its arrival time."""

    def put(self, item, block=True, timeout=None):
        super().put((time.monotonic(), item), block, timeout)


def read_stat(pid):
    """(ppid, session, cpu seconds, state) of a process, or None once it is gone."""
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    # fields[0] is field 3 of proc(5): state, ppid, pgrp, session, ..., utime (14), stime (15)
    return int(fields[1]), int(fields[3]), (int(fields[11]) + int(fields[12])) / CLOCK_TICKS, fields[0]


def process_tree(root):
    """Every live process in the launched process's session or below it."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = read_stat(int(entry))
            if stat and stat[3] != "Z":
                table[int(entry)] = stat
    members = {pid for pid, (_, session, _, _) in table.items() if session == root}
    if root in table:
        members.add(root)
    grew = True
    while grew:
        below = {pid for pid, (ppid, _, _, _) in table.items() if ppid in members} - members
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
    """Pss, Rss and private (Private_Clean + Private_Dirty) in KiB from smaps_rollup."""
    values = {}
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                values[parts[0][:-1]] = int(parts[1])
    except OSError:
        return None
    return {"pss": values.get("Pss", 0), "rss": values.get("Rss", 0),
            "private": values.get("Private_Clean", 0) + values.get("Private_Dirty", 0)}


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
            cpu = sum(stat[2] for stat in process_tree(process.pid).values())
            time.sleep(settle)
            tree = process_tree(process.pid)
            per_kind = {}
            for pid in tree:
                memory = memory_of(pid)
                if memory is None:
                    continue
                bucket = per_kind.setdefault(process_kind(pid, process.pid), {"pss": 0, "rss": 0, "private": 0, "count": 0})
                for key in ("pss", "rss", "private"):
                    bucket[key] += memory[key]
                bucket["count"] += 1
            alive = process.poll() is None
        finally:
            stop_tree(process.pid)
            process.wait()
        if not alive:
            raise RuntimeError(f"{kind} ended before its memory was measured")
        total = {key: sum(b[key] for b in per_kind.values()) for key in ("pss", "rss", "private")}
        return {
            "kind": kind,
            "start_ms": (arrived - start) * 1000,
            "navigation_start_ms": value.get("timeOrigin", 0) - wall * 1000 if value.get("timeOrigin") else None,
            "page_load_ms": value.get("loadEventEnd"),
            "cpu_ms": cpu * 1000,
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


def report_results(results, out):
    by_kind = {kind: [r for r in results if r["kind"] == kind] for kind in ("program", "floor")}
    rows = [
        ("start-up to first load, ms", lambda r: r["start_ms"], 1.0, 0),
        ("  launch to navigation start, ms", lambda r: r["navigation_start_ms"], 1.0, 0),
        ("  navigation start to load end, ms", lambda r: r["page_load_ms"], 1.0, 0),
        ("  CPU time of the tree at load, ms", lambda r: r["cpu_ms"], 1.0, 0),
        ("tree PSS after settling, MiB", lambda r: r["memory_kib"]["pss"], 1 / 1024, 1),
        ("  tree RSS, MiB", lambda r: r["memory_kib"]["rss"], 1 / 1024, 1),
        ("  tree private, MiB", lambda r: r["memory_kib"]["private"], 1 / 1024, 1),
    ]
    for kind in ("ui", "web", "network"):
        rows.append((f"  {kind} process PSS, MiB",
                     lambda r, k=kind: r["processes"].get(k, {}).get("pss"), 1 / 1024, 1))
    table = {}
    width = max(len(name) for name, *_ in rows)
    print(f"{'':{width}}  {'program: median (min–max)':>28}  {'floor: median (min–max)':>28}", file=out)
    for name, pick, scale, digits in rows:
        program = summary([pick(r) for r in by_kind["program"]])
        floor = summary([pick(r) for r in by_kind["floor"]])
        table[name.strip()] = {"program": program, "floor": floor}
        print(f"{name:{width}}  {fmt(program, scale, digits):>28}  {fmt(floor, scale, digits):>28}", file=out)

    time_program = table["start-up to first load, ms"]["program"]["median"]
    time_floor = table["start-up to first load, ms"]["floor"]["median"]
    pss_program = table["tree PSS after settling, MiB"]["program"]["median"] / 1024
    pss_floor = table["tree PSS after settling, MiB"]["floor"]["median"] / 1024
    # Rounds pair one launch of each; their ratios show how much of a gap survives the noise.
    pairs = list(zip(by_kind["program"], by_kind["floor"]))
    paired_time = summary([p["start_ms"] / f["start_ms"] for p, f in pairs])
    paired_memory = summary([(p["memory_kib"]["pss"] - f["memory_kib"]["pss"]) / 1024 for p, f in pairs])
    time_ratio = time_program / time_floor
    memory_delta = pss_program - pss_floor
    print(file=out)
    print(f"start-up ratio program/floor (medians): {time_ratio:.3f}  (per round: {fmt(paired_time, 1, 3)}; "
          f"target <= {TIME_TARGET}: {'met' if time_ratio <= TIME_TARGET else 'MISSED'})", file=out)
    print(f"memory program - floor (median tree PSS): {memory_delta:+.1f} MiB, ratio {pss_program / pss_floor:.3f}  "
          f"(per round: {fmt(paired_memory, 1, 1)} MiB; target <= +{MEMORY_TARGET_MIB} MiB: "
          f"{'met' if memory_delta <= MEMORY_TARGET_MIB else 'MISSED'})", file=out)
    # Less sensitive to a busy machine than wall time, and to other WebKit processes
    # sharing library pages than PSS.
    cpu_program = table["CPU time of the tree at load, ms"]["program"]["median"]
    cpu_floor = table["CPU time of the tree at load, ms"]["floor"]["median"]
    print(f"CPU time ratio program/floor (medians): {cpu_program / cpu_floor:.3f}", file=out)
    for name in ("tree RSS, MiB", "tree private, MiB"):
        delta = (table[name]["program"]["median"] - table[name]["floor"]["median"]) / 1024
        print(f"{name.split(',')[0]} program - floor (medians): {delta:+.1f} MiB", file=out)
    if not all(r["bridge"] for r in by_kind["program"]):
        print("note: the page saw no bridge in some program runs", file=out)
    return {"rows": table, "time_ratio": time_ratio, "memory_delta_mib": memory_delta,
            "cpu_ratio": cpu_program / cpu_floor,
            "paired_time_ratio": paired_time, "paired_memory_delta_mib": paired_memory}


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
                      f"{kind:7}: {result['start_ms']:7.0f} ms, tree PSS {result['memory_kib']['pss'] / 1024:6.1f} MiB",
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
