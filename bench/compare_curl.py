#!/usr/bin/env python3
"""The bundle upload against `curl -T --digest` putting the same files.

    bench/compare_curl.py BUILD_DIR [--mib N] [--runs N] [--large-share PERCENT]

Builds a bundle of --mib MiB (--large-share percent in four large files, the
rest in 64 KiB files),
starts Apache (WebDAV behind Digest over TLS) on loopback, and times, best of
--runs, our uploadBundle of it and one curl run that PUTs the same files to
the same URLs (one curl process, one -T per file, Digest login, certificate
check off as for the MFP).  Prints both throughputs, their ratio (target: at
least 0.9) and the upload's own peak memory (peak resident size during the
upload above the resident size before it, the bundle already read) against the largest file (target: below 2).
Use a Release build.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--mib", type=int, default=64)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--large-share", type=int, default=75, help="percent of the size in the four large files")
    args = ap.parse_args()
    tool = os.path.join(args.build_dir, "bench", "bench_bundle_upload")
    curl = shutil.which("curl") or sys.exit("curl not found")
    env = dict(os.environ, BAZARO_SOURCE_DIR=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
               BAZARO_BINARY_DIR=os.path.abspath(args.build_dir))
    with tempfile.TemporaryDirectory(prefix="bazaro-bench-") as d:
        subprocess.run([tool, "prepare", d, str(args.mib), str(args.large_share)], check=True, env=env, stdout=subprocess.DEVNULL)
        tree = os.path.join(d, "tree")
        files = sorted(os.path.relpath(os.path.join(root, f), tree)
                       for root, _, names in os.walk(tree) for f in names)
        total = sum(os.path.getsize(os.path.join(tree, f)) for f in files)
        largest = max(os.path.getsize(os.path.join(tree, f)) for f in files)

        server = subprocess.Popen([tool, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)
        try:
            port = int(server.stdout.readline().split()[1])
            host = "127.0.0.1:%d" % port
            config = os.path.join(d, "curl.conf")
            with open(config, "w") as c:
                c.write('digest\ninsecure\nsilent\nfail\nuser = "davuser:davpass"\n')
                for f in files:
                    c.write('upload-file = "%s"\nurl = "https://%s/DAV/XWS/shop/%s"\noutput = "/dev/null"\n'
                            % (os.path.join(tree, f), host, f))

            ours, theirs, extra = [], [], []
            for _ in range(args.runs):
                out = subprocess.run([tool, "upload", d, host], check=True, env=env, stdout=subprocess.PIPE,
                                     text=True).stdout
                values = dict(line.split() for line in out.splitlines())
                ours.append(float(values["seconds"]))
                extra.append((int(values["peak_during_kib"]) - int(values["rss_before_kib"])) * 1024)
                start = time.perf_counter()
                subprocess.run([curl, "-K", config], check=True)
                theirs.append(time.perf_counter() - start)
        finally:
            server.stdin.close()
            server.wait()

    mib = total / (1 << 20)
    best_ours, best_curl = min(ours), min(theirs)
    print("files: %d, %.1f MiB, largest %.1f MiB" % (len(files), mib, largest / (1 << 20)))
    print("uploadBundle: %.3f s (%.1f MiB/s)" % (best_ours, mib / best_ours))
    print("curl -T --digest: %.3f s (%.1f MiB/s)" % (best_curl, mib / best_curl))
    print("throughput ratio (ours / curl): %.2f (target >= 0.9)" % (best_curl / best_ours))
    print("upload's own peak memory: %.1f MiB = %.2f x the largest file (target < 2)"
          % (max(extra) / (1 << 20), max(extra) / largest))


if __name__ == "__main__":
    main()
