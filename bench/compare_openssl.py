#!/usr/bin/env python3
"""Opening a 64 MiB protected container against the openssl commands.

    bench/compare_openssl.py BUILD_DIR [--mib N] [--runs N]

Times (best of --runs) our open of the container (read, verify, key block,
decrypt, digest, with key files) and `openssl enc -d -aes-128-ctr` followed by
`openssl dgst -sha256` on the same encrypted bytes, and prints both, their
ratio (target: at most 1.0, the open making one pass over the file where the
two commands make two) and our peak resident memory against the content size
(target: at most 1.3, the content and little else), each with its verdict.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

TIME_TARGET = 1.0    # our open against the two openssl passes
MEMORY_TARGET = 1.3  # our peak resident memory against the content


def verdict(met):
    return "met" if met else "MISSED"


def run_child(argv):
    """Runs argv; returns (seconds, stdout)."""
    start = time.perf_counter()
    proc = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    out, err = proc.stdout, proc.stderr
    if proc.returncode != 0:
        sys.exit("%s failed: %s" % (argv[0], err.decode(errors="replace")))
    return took, out.decode()


def peak_rss(argv):
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.execv(argv[0], argv)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit("%s failed" % argv[0])
    return usage.ru_maxrss * 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--mib", type=int, default=64)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    tool = os.path.join(args.build_dir, "bench", "bench_container_open")
    openssl = shutil.which("openssl") or sys.exit("openssl not found")
    with tempfile.TemporaryDirectory(prefix="bazaro-bench-") as d:
        subprocess.run([tool, "prepare", d, str(args.mib)], check=True)
        key = open(os.path.join(d, "aes.key.hex")).read()
        iv = open(os.path.join(d, "aes.iv.hex")).read()
        expected = open(os.path.join(d, "content.sha256")).read()
        plain = os.path.join(d, "content.dec")

        # In turn, so that a change in the machine's load falls on both.
        ours, theirs = [], []
        for _ in range(args.runs):
            took, out = run_child([tool, "open", d])
            inner, size, digest = out.split()
            if digest != expected or int(size) != args.mib << 20:
                sys.exit("our open gave the wrong content")
            ours.append(took)

            t1, _ = run_child([openssl, "enc", "-d", "-aes-128-ctr", "-K", key, "-iv", iv,
                               "-in", os.path.join(d, "content.enc"), "-out", plain])
            t2, out = run_child([openssl, "dgst", "-sha256", "-r", plain])
            if out.split()[0] != expected:
                sys.exit("openssl gave another digest")
            theirs.append(t1 + t2)

        peak = peak_rss([tool, "open", d])
        content = args.mib << 20
        best_ours, best_theirs = min(ours), min(theirs)
        print("content:              %d MiB" % args.mib)
        print("our open:             %.3f s (best of %d, whole process)" % (best_ours, args.runs))
        print("openssl enc + dgst:   %.3f s (best of %d)" % (best_theirs, args.runs))
        ratio, memory = best_ours / best_theirs, peak / content
        print("ratio:                %.2f (target <= %.2f: %s)" % (ratio, TIME_TARGET, verdict(ratio <= TIME_TARGET)))
        print("peak memory:          %.1f MiB = %.2f x content (target <= %.2f: %s)"
              % (peak / 2**20, memory, MEMORY_TARGET, verdict(memory <= MEMORY_TARGET)))


if __name__ == "__main__":
    main()
