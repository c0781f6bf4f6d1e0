#!/usr/bin/env python3
"""Start-up time and memory of the tool's window against the floor (a bare
one-label window of the same toolkit and build flags).

Runs both binaries alternately, several times each, on the offscreen platform
and, where an X server is available (DISPLAY, or Xvfb which this script starts
itself), on xcb. Prints medians side by side with the ratio tool / floor, and
what each window costs while it sits idle: CPU time and how often its thread
woke, once as is and once with the text caret's blinking stopped (so a cost
that goes away is the blinking caret's), and which widget has the focus.

With --instructions it also counts, under valgrind's callgrind, the machine
instructions each binary runs from its start to its first paint and exit: a
figure that other load on the machine does not move.

usage: bench/startup_vs_floor.py [build-dir] [--runs N] [--idle-ms MS] [--instructions]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(binary, env, settle_ms):
    env = dict(env, PROBE_SETTLE_MS=str(settle_ms))
    start = time.monotonic_ns()
    out = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=60,
                         cwd=os.path.dirname(binary))
    line = [l for l in out.stdout.splitlines() if l.startswith("first_paint_ns=")]
    if not line:
        raise RuntimeError(f"{binary}: no probe output; stderr: {out.stderr[-500:]}")
    fields = dict(kv.split("=", 1) for kv in line[0].split())
    return {
        "paint_ms": (int(fields["first_paint_ns"]) - start) / 1e6,
        "rss_kb": int(fields["rss_kb"]),
        "idle_cpu_us": int(fields["idle_cpu_us"]),
        "idle_wakeups": int(fields.get("idle_wakeups", -1)),
        "focus": fields.get("focus", "?"),
    }


def measure(binaries, env, runs, settle_ms):
    results = {name: [] for name in binaries}
    for _ in range(runs):
        for name, path in binaries.items():  # alternate so load drifts hit both alike
            results[name].append(run_once(path, env, settle_ms))
    return results


def med(rows, key):
    return statistics.median(r[key] for r in rows)


def report(platform, results, idle, still):
    floor, tool = results["floor"], results["tool"]
    print(f"\n[{platform}] medians of {len(floor)} runs each")
    print(f"{'':34}{'floor':>12}{'tool':>12}{'ratio':>9}")
    for key, label in (("paint_ms", "first paint (ms)"), ("rss_kb", "resident memory (KiB)")):
        f, t = med(floor, key), med(tool, key)
        print(f"{label:34}{f:12.1f}{t:12.1f}{t / f:9.2f}")
    ms = idle["ms"]
    for rows, note in ((idle, ""), (still, ", caret still")):
        for key, label in (("idle_cpu_us", "CPU while idle (us/"), ("idle_wakeups", "wake-ups while idle (/")):
            f, t = med(rows["floor"], key), med(rows["tool"], key)
            print(f"{label + str(ms) + 'ms' + note + ')':34}{f:12.0f}{t:12.0f}")
    print(f"{'focus':34}{floor[0]['focus']:>12} {tool[0]['focus']}")


def instructions(binary, env):
    """Instructions run until the first paint, then straight to the exit."""
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", binary],
                         env=dict(env, PROBE_SETTLE_MS="0"), capture_output=True, text=True, timeout=600,
                         cwd=os.path.dirname(binary))
    for line in out.stderr.splitlines():
        if "refs:" in line:
            return int(line.split("refs:")[1].replace(",", "").strip())
    raise RuntimeError(f"{binary}: no callgrind count; stderr: {out.stderr[-500:]}")


def start_xvfb():
    if not shutil.which("Xvfb"):
        return None, None
    for display in range(90, 110):
        if os.path.exists(f"/tmp/.X11-unix/X{display}"):
            continue
        proc = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{display}"):
                return proc, f":{display}"
            time.sleep(0.05)
        proc.kill()
    return None, None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build/default")
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--idle-ms", type=int, default=3000)
    ap.add_argument("--instructions", action="store_true", help="also count instructions with callgrind")
    args = ap.parse_args()
    binaries = {
        "floor": os.path.abspath(os.path.join(args.build, "bench", "startup_floor")),
        "tool": os.path.abspath(os.path.join(args.build, "bench", "startup_tool")),
    }
    for path in binaries.values():
        if not os.access(path, os.X_OK):
            sys.exit(f"missing {path}: build the targets startup_floor and startup_tool first")

    home = tempfile.mkdtemp(prefix="bf-bench-")  # same fresh settings for every run
    base = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=home)
    platforms = [("offscreen", dict(base, QT_QPA_PLATFORM="offscreen"))]
    xvfb = None
    if os.environ.get("DISPLAY"):
        platforms.append(("xcb", dict(base, QT_QPA_PLATFORM="xcb")))
    else:
        xvfb, display = start_xvfb()
        if xvfb:
            platforms.append(("xcb (Xvfb)", dict(base, QT_QPA_PLATFORM="xcb", DISPLAY=display)))
    try:
        for name, env in platforms:
            measure(binaries, env, 2, 200)  # warm the page cache
            results = measure(binaries, env, args.runs, 500)
            idle = measure(binaries, env, 3, args.idle_ms)
            idle["ms"] = args.idle_ms
            # The same with the caret's blinking stopped: what is left is not the caret's.
            still = measure(binaries, dict(env, PROBE_CURSOR_FLASH_MS="0"), 3, args.idle_ms)
            report(name, results, idle, still)
            if args.instructions and shutil.which("valgrind"):
                f, t = instructions(binaries["floor"], env), instructions(binaries["tool"], env)
                print(f"{'instructions to first paint':34}{f:12,}{t:12,}{t / f:9.2f}")
    finally:
        if xvfb:
            xvfb.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
