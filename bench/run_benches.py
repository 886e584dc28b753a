#!/usr/bin/env python3
"""Runs the benchmark programs one after another and prints one table of every goal they report.

usage: run_benches.py BENCH_FOLDER SUMMARY_FILE [NAME ...]

Runs each executable *_bench of BENCH_FOLDER (or only the NAMEs given) with ZEMTU_BENCH_SUMMARY
naming SUMMARY_FILE (emptied first), where each program appends one line per goal (ReportGoal in
bench_support.h): bench, work, figure, peer, ratio, goal, met, tab-separated. The programs' own
output passes through. At the end: the table, and the programs that failed (a non-zero exit, a
time-out, or no goal reported) and the goals that were not met. Exit status 1 when any program
failed or any goal was not met.
ZEMTU_BENCH_TIMEOUT bounds each program in seconds (default 3600).
"""
import os
import subprocess
import sys
import time

COLUMNS = ["bench", "work", "figure", "peer", "ratio", "goal", "met"]


def programs(folder, names):
    if names:
        return [os.path.join(folder, n) for n in names]
    found = []
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        if entry.endswith("_bench") and os.path.isfile(path) and os.access(path, os.X_OK):
            found.append(path)
    return found


def read_summary(path):
    rows = []
    if not os.path.exists(path):
        return rows
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == len(COLUMNS):
                rows.append(fields)
    return rows


def print_table(rows):
    print("\n| " + " | ".join(COLUMNS) + " |")
    print("|" + "---|" * len(COLUMNS))
    for row in rows:
        print("| " + " | ".join(field.replace("|", "/") for field in row) + " |")
    met = sum(1 for r in rows if r[6] == "met")
    missed = sum(1 for r in rows if r[6] == "NOT MET")
    print(f"\n{len(rows)} goals: {met} met, {missed} not met, {len(rows) - met - missed} only reported")


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    folder, summary, names = os.path.abspath(argv[1]), os.path.abspath(argv[2]), argv[3:]
    timeout = float(os.environ.get("ZEMTU_BENCH_TIMEOUT", "3600"))
    env = dict(os.environ, ZEMTU_BENCH_SUMMARY=summary)
    # Headless, and the browser engine's sandbox off, as the tests run (a root user has no sandbox).
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    env.setdefault("QTWEBENGINE_DISABLE_SANDBOX", "1")
    env.setdefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox")
    open(summary, "w").close()
    failed = []
    for program in programs(folder, names):
        name = os.path.basename(program)
        print(f"\n===== {name} =====", flush=True)
        before = len(read_summary(summary))
        # Each program starts on a disk with nothing left to write from the one before it, whose
        # write-back would otherwise land on the next program's syncs.
        os.sync()
        start = time.monotonic()
        try:
            code = subprocess.run([program], env=env, cwd=folder, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            failed.append(f"{name}: no end within {timeout:.0f} s")
            continue
        except OSError as error:
            failed.append(f"{name}: cannot start ({error})")
            continue
        print(f"===== {name}: exit {code}, {time.monotonic() - start:.0f} s =====", flush=True)
        if code != 0:
            failed.append(f"{name}: exit status {code}")
        elif len(read_summary(summary)) == before:
            failed.append(f"{name}: reported no goal")
    rows = read_summary(summary)
    print_table(rows)
    missed = [r for r in rows if r[6] == "NOT MET"]
    if failed:
        print("\nbenchmarks that could not measure:")
        for line in failed:
            print("  " + line)
    if missed:
        print("\ngoals not met:")
        for row in missed:
            print(f"  {row[0]}: {row[1]}: {row[2]} against {row[5]}")
    return 1 if failed or missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
