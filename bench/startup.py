#!/usr/bin/env python3
"""Start-up of the installer to its main window shown, against the smallest
GTK+ 2 program that opens one window, both under one Xvfb in one run.

    bench/startup.py BUILD_DIR [RUNS]

Each run starts the program and polls the X server (xwininfo) until a
window with the program's title is viewable; the figure is the time from the
start to then.  The installer runs with a fresh home folder, its data folder
from the build and a store address that refuses at once, so no network wait
counts.  Prints the median of each and their ratio (target: at most 2).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TITLE = "Tavrin Osselt Bazaro Installer"


def start_xvfb():
    """One X server for every run.  -noreset: a server left by its last client
    resets itself, and a program that connects during the reset waits for the
    server's answer for ever."""
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-noreset", "-nolisten", "tcp",
                             "-screen", "0", "1024x768x24"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(r)
    return proc, ":" + number.decode().strip()


def viewable(display, title):
    try:
        out = subprocess.run(["xwininfo", "-display", display, "-name", title], capture_output=True, text=True,
                             timeout=10)
    except subprocess.TimeoutExpired:
        raise SystemExit("xwininfo: the X server did not answer within 10 s")
    return "IsViewable" in out.stdout


def time_to_window(argv, env, display, title):
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not viewable(display, title):
            if proc.poll() is not None:
                raise SystemExit(f"{argv[0]} ended before its window showed")
            if time.monotonic() - start > 30:
                raise SystemExit(f"{argv[0]}: no window after 30 s")
        return time.monotonic() - start
    finally:
        proc.kill()
        proc.wait()


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    installer = os.path.join(build, "src", "deskra-bazaro")
    bare = os.path.join(build, "bench", "bench_bare_window")
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp()
    try:
        env = dict(os.environ, DISPLAY=display, HOME=home,
                   deskra_bazaro_datadir=os.path.join(build, "share", "deskra-bazaro"))
        env.pop("DESKRA_BAZARO_SITE", None)
        installer_argv = [installer, "--mfp", "192.0.2.1", "--server-master", "https://127.0.0.1:9"]
        times = {"installer": [], "bare": []}
        for _ in range(runs + 1):  # the first pair warms the caches and is not counted
            times["installer"].append(time_to_window(installer_argv, env, display, TITLE))
            times["bare"].append(time_to_window([bare, TITLE], env, display, TITLE))
        inst = statistics.median(times["installer"][1:])
        base = statistics.median(times["bare"][1:])
        print(f"installer to main window: median {inst * 1000:.1f} ms over {runs} runs")
        print(f"bare GTK+ window:         median {base * 1000:.1f} ms over {runs} runs")
        print(f"ratio: {inst / base:.2f} (target: at most 2)")
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
