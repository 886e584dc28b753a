#!/usr/bin/env python3
"""Runs every test program of a build once as one process, one program after the other.

CTest runs each test case in a process of its own; here all cases of a program share one, so a
case that leaves state behind (a setting, a singleton, a pending quit of the event loop) fails
the cases after it. The programs are the ones CTest knows (`ctest --show-only=json-v1`), each run
in its CTest working folder with the offscreen platform, the browser engine's switches and a
fresh temporary home and XDG folders. Cases that only run as the child of another case skip
themselves, as under CTest.

Usage: test_whole.py <build folder> [program name ...]
Prints one line per program and the failed cases; the exit status is 1 when any program failed.
Each program's whole output is kept in <build>/test-whole/<program>.log.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

PROGRAM_TIMEOUT = int(os.environ.get("TEST_WHOLE_TIMEOUT", "3600"))  # seconds per program


def ctest_programs(build):
    """(program path, working folder) of every GoogleTest program CTest runs, in CTest's order."""
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                         capture_output=True, text=True).stdout
    programs = {}
    for test in json.loads(out).get("tests", []):
        command = test.get("command") or []
        if not any(arg.startswith("--gtest_filter=") for arg in command[1:]):
            continue
        workdir = build
        for prop in test.get("properties", []):
            if prop.get("name") == "WORKING_DIRECTORY":
                workdir = prop["value"]
        programs.setdefault(command[0], workdir)
    return list(programs.items())


def program_environment(home):
    env = dict(os.environ)
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "QTWEBENGINE_DISABLE_SANDBOX": "1",
        "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --no-sandbox",
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": runtime,
    })
    return env


def run_program(path, workdir, log_path):
    """Answers (status text, failed case names)."""
    home = tempfile.mkdtemp(prefix="zemtu-whole-")
    try:
        with open(log_path, "w", encoding="utf-8", errors="replace") as log:
            # As CTest runs each case: disabled cases too.
            process = subprocess.Popen([path, "--gtest_also_run_disabled_tests"], cwd=workdir,
                                       env=program_environment(home), stdout=log,
                                       stderr=subprocess.STDOUT, start_new_session=True)
            try:
                code = process.wait(timeout=PROGRAM_TIMEOUT)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, 9)
                process.wait()
                code = None
    finally:
        shutil.rmtree(home, ignore_errors=True)
    with open(log_path, encoding="utf-8", errors="replace") as log:
        text = log.read()
    failed = sorted(set(re.findall(r"^\[  FAILED  \] (\S+) \(", text, re.M)))
    passed = re.search(r"^\[  PASSED  \] (\d+) test", text, re.M)
    if code is None:
        status = "timed out after %d s" % PROGRAM_TIMEOUT
    elif code < 0:
        status = "killed by signal %d" % -code
    elif code != 0 or failed:
        status = "failed (exit %d)" % code
    elif not re.search(r"^\[==========\] \d+ tests? from .* ran\.", text, re.M):
        # A case that ended the whole process (an exit of the program's own) is no pass.
        status = "ended before its last case (exit 0)"
    else:
        status = "passed"
    if not status.startswith("passed"):
        # The case that was running when the program ended or hung.
        running = re.findall(r"^\[ RUN      \] (\S+)$", text, re.M)
        finished = set(re.findall(r"^\[ +(?:OK|FAILED|SKIPPED) +\] (\S+) \(", text, re.M))
        if running and running[-1] not in finished:
            failed.append(running[-1] + " (running when the program ended)")
    if passed:
        status += ", %s passed" % passed.group(1)
    return status, failed


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    wanted = set(sys.argv[2:])
    logs = os.path.join(build, "test-whole")
    os.makedirs(logs, exist_ok=True)
    programs = [(p, w) for p, w in ctest_programs(build) if not wanted or os.path.basename(p) in wanted]
    if not programs:
        print("no test programs found in", build)
        return 1
    bad = []
    for path, workdir in programs:
        name = os.path.basename(path)
        start = time.monotonic()
        status, failed = run_program(path, workdir, os.path.join(logs, name + ".log"))
        print("%-22s %-40s %6.0f s" % (name, status, time.monotonic() - start), flush=True)
        for case in failed:
            print("    " + case, flush=True)
        if status.split(",")[0] != "passed":
            bad.append(name)
    print()
    if bad:
        print("Programs that failed run whole: " + " ".join(bad) + " (logs in %s)" % logs)
        return 1
    print("All %d test programs passed run whole." % len(programs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
