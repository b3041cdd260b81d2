#!/usr/bin/env python3
"""Presses Install (and then Uninstall's removal) in the main window many
times over, several programs at once, each against simulators of its own:
a loop of program_run.py --gui runs, and a count of how they ended.

    install_trial.py --build DIR [--runs 51] [--jobs 6] [--gdk-lock-check]

Each run is one program_run.py --gui (its install, then its removal).  A run
that ends with a signal (a crash), that the program did not finish in time
(a hang) or whose install or removal failed is counted and its output kept
in the trial's folder, which is printed.  Exit status 0 when every run was
good.  Needs what program_run.py needs (root, Xvfb, and where another
program holds the device ports, scripts/own-network); keep --jobs low on a
shared machine.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))


def one_run(build, folder, number, lock_check):
    record = os.path.join(folder, "run-%03d.json" % number)
    argv = [sys.executable, os.path.join(HERE, "program_run.py"), "--build", build, "--gui", "--quiet",
            "--json", record] + (["--gdk-lock-check"] if lock_check else [])
    with open(os.path.join(folder, "run-%03d.out" % number), "w") as out:
        status = subprocess.call(argv, stdout=out, stderr=out, stdin=subprocess.DEVNULL)
    if status == 2 or not os.path.exists(record):
        return "set-up failed"
    with open(record) as f:
        runs = json.load(f)["runs"]
    outcomes = []
    for run in runs:
        s = run["exit_status"]
        if isinstance(s, str):
            outcomes.append("hang")
        elif s < 0:
            outcomes.append("crash (signal %d)" % -s)
        elif s != 0:
            outcomes.append("failed (exit status %d)" % s)
        elif run.get("gdk_lock_findings"):
            outcomes.append("GTK+ calls without the lock")
    return outcomes[0] if outcomes else "ok"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--runs", type=int, default=51)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--gdk-lock-check", action="store_true")
    args = ap.parse_args()
    folder = tempfile.mkdtemp(prefix="bazaro-trial-")
    build = os.path.abspath(args.build)
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(lambda n: one_run(build, folder, n, args.gdk_lock_check), range(1, args.runs + 1)))
    counts = {}
    for r in results:
        counts[r] = counts.get(r, 0) + 1
    print("%d runs (install and removal from the window), %d at once; outputs in %s" % (args.runs, args.jobs, folder))
    for outcome in sorted(counts, key=lambda k: (k != "ok", k)):
        print("  %-34s %d" % (outcome, counts[outcome]))
    for n, r in enumerate(results, 1):
        if r != "ok":
            print("  run %03d: %s" % (n, r))
    return 0 if counts.get("ok", 0) == args.runs else 1


if __name__ == "__main__":
    sys.exit(main())
