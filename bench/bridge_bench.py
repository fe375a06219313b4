#!/usr/bin/env python3
"""Bridge round trips of the program against the floor (bench/floor_bridge.c: one web
view whose "ipc" scheme answers each POST at once with a body of the same size), driven
by the same page, bench/pages/bridge_bench.html, on the stand-in maker origin.

Each launch runs the page once; it measures, in the page:
  (a) latency of `plugin:app|version` over sequential calls;
  (b) latency of `plugin:window|inner_size` (worker pool and GUI thread);
  (c) `plugin:image|new` with 1 MiB and 16 MiB rgba arrays (JSON) and `plugin:image|rgba`
      reading them back (the floor moves the same bytes each way);
  (d) `plugin:event|emit` to one listener of the page: call -> listener latency, and
      deliveries per second with 32 emissions in flight;
  (e) 300 concurrent `plugin:path|join` calls: time to the last answer, lost and
      misrouted answers.
Launches alternate between the program and the floor. Each figure is the median of the
per-launch medians, with their min-max across launches, and the ratio program/floor.

Not a test: nothing here asserts, and CI does not run it.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(HERE))

import harness  # noqa: E402
from startup_bench import launch_env, process_tree, process_kind, stop_tree  # noqa: E402

PAGE = HERE / "pages" / "bridge_bench.html"
PAGE_PATH = "/selvarine.php"  # where the program looks on the maker's site
REPORT = "bridge-bench"
TARGETS = {"version": 1.15, "inner_size": 1.15, "image": 1.10}


def run_once(kind, command, display, site, timeout, valgrind=None):
    home = Path(tempfile.mkdtemp(prefix=f"selvarine-bridge-{kind}-"))
    for sub in ("data", "config", "cache"):
        (home / sub).mkdir()
    while not site.reports.empty():
        site.reports.get_nowait()
    log = open(home / "output.log", "w+")
    try:
        process = subprocess.Popen((valgrind or []) + command, env=launch_env(display, home), stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        try:
            try:
                value = site.wait_report(REPORT, timeout)
            except AssertionError:
                log.seek(0)
                raise RuntimeError(f"{kind}: no '{REPORT}' report within {timeout}s; output:\n{log.read()[-3000:]}")
            cpu = {}
            for pid, stat in process_tree(process.pid).items():
                name = process_kind(pid, process.pid)
                cpu[name] = cpu.get(name, 0) + stat[2] * 1000
        finally:
            if valgrind:
                # Let callgrind write its profile: end the UI process gently first.
                try:
                    os.kill(process.pid, 15)
                    process.wait(timeout=60)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    pass
            stop_tree(process.pid)
            process.wait()
        value["cpu_ms"] = cpu
        return value
    finally:
        log.close()
        shutil.rmtree(home, ignore_errors=True)


# (label, path into a run's report, scale, digits, target key)
ROWS = [
    ("(a) app|version round trip, µs", ("version", "median"), 1000, 0, "version"),
    ("    p90, µs", ("version", "p90"), 1000, 0, None),
    ("    calls per second", ("version", "calls_per_s"), 1, 0, None),
    ("(b) window|inner_size round trip, µs", ("inner_size", "median"), 1000, 0, "inner_size"),
    ("    p90, µs", ("inner_size", "p90"), 1000, 0, None),
    ("(c) image|new 1 MiB, ms", ("image", "1MiB", "up", "median"), 1, 1, "image"),
    ("    image|rgba 1 MiB, ms", ("image", "1MiB", "down", "median"), 1, 1, "image"),
    ("    new + rgba 1 MiB, ms", ("image", "1MiB", "both", "median"), 1, 1, "image"),
    ("    image|new 16 MiB, ms", ("image", "16MiB", "up", "median"), 1, 0, "image"),
    ("    image|rgba 16 MiB, ms", ("image", "16MiB", "down", "median"), 1, 0, "image"),
    ("    new + rgba 16 MiB, ms", ("image", "16MiB", "both", "median"), 1, 0, "image"),
    ("(d) emit -> listener latency, µs", ("events", "latency", "median"), 1000, 0, None),
    ("    emit answer, µs", ("events", "emit_answer", "median"), 1000, 0, None),
    ("    deliveries per second", ("events", "per_s"), 1, 0, None),
    ("(e) 300 concurrent: last answer, ms", ("concurrent", "last", "median"), 1, 1, None),
    ("    lost", ("concurrent", "lost"), 1, 0, None),
    ("    misrouted", ("concurrent", "misrouted"), 1, 0, None),
    ("CPU of the UI process per launch, ms", ("cpu_ms", "ui"), 1, 0, None),
    ("CPU of the web process per launch, ms", ("cpu_ms", "web"), 1, 0, None),
    ("CPU of the network process per launch, ms", ("cpu_ms", "network"), 1, 0, None),
]


def pick(run, path):
    for key in path:
        if not isinstance(run, dict) or key not in run:
            return None
        run = run[key]
    return run


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "n": len(values)}


def fmt(stat, scale, digits):
    if not stat:
        return "n/a"
    f = f"{{:.{digits}f}}"
    return f"{f.format(stat['median'] * scale)} ({f.format(stat['min'] * scale)}–{f.format(stat['max'] * scale)})"


def report_results(results, out):
    by_kind = {kind: [r for r in results if r["kind"] == kind] for kind in ("program", "floor")}
    width = max(len(row[0]) for row in ROWS)
    print(f"{'':{width}}  {'program: median (min–max)':>30}  {'floor: median (min–max)':>30}  {'ratio':>6}", file=out)
    table = {}
    for label, path, scale, digits, target in ROWS:
        program = summary([pick(r, path) for r in by_kind["program"]])
        floor = summary([pick(r, path) for r in by_kind["floor"]])
        ratio = program["median"] / floor["median"] if program and floor and floor["median"] else None
        note = ""
        if target and ratio is not None:
            note = f"  target <= {TARGETS[target]}: {'met' if ratio <= TARGETS[target] else 'MISSED'}"
        table[label.strip()] = {"program": program, "floor": floor, "ratio": ratio}
        print(f"{label:{width}}  {fmt(program, scale, digits):>30}  {fmt(floor, scale, digits):>30}  "
              f"{'' if ratio is None else f'{ratio:6.2f}'}{note}", file=out)
    failed = [r.get("failed") for r in results if r.get("failed")]
    if failed:
        print(f"page failures: {failed}", file=out)
    return table


def main():
    default_build = ROOT / "build" / "bench"
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=str(default_build / "src" / "selvarine-desktop"))
    parser.add_argument("--floor", default=str(default_build / "bench" / "floor_bridge"))
    parser.add_argument("--runs", type=int, default=5, help="measured launches of each (default 5)")
    parser.add_argument("--warmup", type=int, default=0, help="unmeasured launches of each first (default 0)")
    parser.add_argument("--calls", type=int, default=3000, help="sequential calls for (a) and (b)")
    parser.add_argument("--events", type=int, default=2000, help="sequential emissions for (d)")
    parser.add_argument("--image-rounds", type=int, default=3, help="measured rounds per image size")
    parser.add_argument("--image-sides", type=int, nargs="+", default=[512, 2048],
                        help="sides of the square images for (c) (default 512 2048: 1 and 16 MiB)")
    parser.add_argument("--sections", nargs="+", choices=("version", "inner_size", "image", "events", "concurrent"),
                        help="run only these parts of the page")
    parser.add_argument("--only", choices=("program", "floor"), help="launch only one of them")
    parser.add_argument("--callgrind", metavar="DIR",
                        help="run the UI process under callgrind, writing profiles to DIR (callgrind.<pid>)")
    parser.add_argument("--warmup-calls", type=int, default=200, help="unmeasured calls before each part")
    parser.add_argument("--timeout", type=float, default=600.0)
    parser.add_argument("--json", help="also write every run and the summary to this file")
    args = parser.parse_args()
    kinds = (args.only,) if args.only else ("program", "floor")
    for kind in kinds:
        path = args.program if kind == "program" else args.floor
        if not os.access(path, os.X_OK):
            parser.error(f"not an executable: {path}")

    config = {"calls": args.calls, "warmup": args.warmup_calls, "events": args.events, "image_sides": args.image_sides,
              "image_rounds": args.image_rounds, "concurrent": 300, "concurrent_rounds": 5,
              "sections": args.sections, "settle_ms": 1500}
    url = harness.MAKER_ORIGIN + PAGE_PATH
    commands = {"program": [args.program], "floor": [args.floor, url]}
    valgrind = None
    if args.callgrind:
        Path(args.callgrind).mkdir(parents=True, exist_ok=True)
        valgrind = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={args.callgrind}/callgrind.%p",
                    "--trace-children=no"]
    # Instruction counts per call come by difference: two launches with different --calls,
    # the same everything else; (Ir(n2) - Ir(n1)) / (n2 - n1).
    site = harness.StandInSite()
    site.serve(PAGE_PATH, PAGE.read_bytes())
    site.serve("/bench-config", json.dumps(config), content_type="application/json")
    display = harness.Display(window_manager=True)
    results = []
    try:
        print(f"page {url}; {args.runs} runs each; config {config}; load average "
              f"{os.getloadavg()[0]:.2f} on {os.cpu_count()} cores", flush=True)
        for round_index in range(args.warmup + args.runs):
            order = kinds if round_index % 2 == 0 else tuple(reversed(kinds))
            for kind in order:
                value = run_once(kind, commands[kind], display, site, args.timeout, valgrind)
                value["kind"] = kind
                value["load"] = os.getloadavg()[0]
                measured = round_index >= args.warmup
                print(f"{'run' if measured else 'warm-up'} {round_index + 1:2} {kind:7}: "
                      f"version {1000 * (pick(value, ('version', 'median')) or 0):5.0f} µs, "
                      f"inner_size {1000 * (pick(value, ('inner_size', 'median')) or 0):5.0f} µs, "
                      f"16 MiB {pick(value, ('image', '16MiB', 'both', 'median')) or 0:6.0f} ms, "
                      f"events {pick(value, ('events', 'per_s')) or 0:6.0f}/s, "
                      f"300 concurrent {pick(value, ('concurrent', 'last', 'median')) or 0:5.0f} ms, "
                      f"load {value['load']:.2f}"
                      f"{'  FAILED: ' + value['failed'] if value.get('failed') else ''}", flush=True)
                if measured:
                    results.append(value)
        print(f"load average at the end {os.getloadavg()[0]:.2f}\n")
        table = report_results(results, sys.stdout)
        if args.json:
            Path(args.json).write_text(json.dumps({"config": config, "runs": results, "summary": table}, indent=1))
    finally:
        display.close()
        site.close()


if __name__ == "__main__":
    main()
