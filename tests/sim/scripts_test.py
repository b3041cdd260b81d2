#!/usr/bin/env python3
"""Checks of scripts/ as a whole, each run by ctest as one test:

    scripts_test.py --build DIR --test-zell PATH CASE

  setup-deps-leaves-a-proxy   a tinyproxy started by hand (on a free port,
                              as a user's own) still runs and answers after
                              scripts/setup-deps; nothing was installed (a
                              stub apt-get says so).
  demo-beside-a-web-server    a web server listens on ports 80 and 443 of
                              every address (0.0.0.0 and ::); the demo's run
                              (scripts/own-network python3
                              tests/sim/program_run.py) installs and removes
                              the store, and the web server still runs.
  taken-port-says-how-to-run  with that web server, a simulated MFP started
                              without a namespace of its own (a test of
                              test_zell, and program_run.py) fails saying
                              which port is taken and how to run it.

Needs root (exit status 77, a skip, otherwise).  Each case runs in a process
and network namespace of its own, which the script makes by starting itself
again under unshare: its web server stands for the machine's without taking
the machine's ports, and a script that stopped processes by their name would
reach the test's own only.  Everything it starts ends with that namespace.
"""
import argparse
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

from program_run import free_port, port_answers

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SKIP = 77
WEB_SERVER_REPLY = b"HTTP/1.0 200 OK\r\nContent-Length: 20\r\n\r\nthe machine's server"


def fail(why):
    sys.stderr.write("FAILED: %s\n" % why)
    sys.exit(1)


def wait_until(what, ready, process, seconds=20):
    """Polls ready() until it holds; fails when process ended or time ran out."""
    deadline = time.monotonic() + seconds
    while not ready():
        if process.poll() is not None:
            fail("%s ended with status %s at start" % (what, process.returncode))
        if time.monotonic() > deadline:
            fail("%s did not start within %d s" % (what, seconds))
        time.sleep(0.02)


def web_server_reply(host, port, request=b"GET / HTTP/1.0\r\n\r\n"):
    """What host:port answers to request; empty when the connection fails."""
    try:
        with socket.create_connection((host, port), timeout=10) as s:
            s.sendall(request)
            reply = b""
            while chunk := s.recv(4096):
                reply += chunk
            return reply
    except OSError:
        return b""


def signals_pending(pid):
    """The signals that end a process by default, pending for pid."""
    with open("/proc/%d/status" % pid) as f:
        masks = [int(line.split()[1], 16) for line in f if line.startswith(("SigPnd:", "ShdPnd:"))]
    return [n for n in (1, 2, 9, 15) if any(m & (1 << (n - 1)) for m in masks)]


def serve_web(ports):
    """The machine's web server: ports on 0.0.0.0 and on :: (IPv6 only, as
    beside it), each connection answered with WEB_SERVER_REPLY.  Writes
    "ready" once every port listens."""
    listeners = []
    for family, address in ((socket.AF_INET, "0.0.0.0"), (socket.AF_INET6, "::")):
        for port in ports:
            s = socket.socket(family)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            if family == socket.AF_INET6:
                s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            s.bind((address, port))
            s.listen(16)
            listeners.append(s)

    def accept(listener):
        while True:
            connection, _ = listener.accept()
            with connection:
                connection.settimeout(5)
                try:
                    # The whole request head first: a proxy writes it in
                    # parts, and a reply and close after the first part
                    # would break its next write.
                    request = b""
                    while b"\r\n\r\n" not in request and len(request) < 65536:
                        chunk = connection.recv(4096)
                        if not chunk:
                            break
                        request += chunk
                    connection.sendall(WEB_SERVER_REPLY)
                except OSError:
                    pass
    for listener in listeners:
        threading.Thread(target=accept, args=(listener,), daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()


class Started:
    """The processes a case started, stopped by their pid at its end."""

    def __init__(self):
        self.processes = []

    def start(self, argv, **kwargs):
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def web_server(self, ports):
        process = self.start([sys.executable, os.path.abspath(__file__), "--serve-web"] + [str(p) for p in ports],
                             stdout=subprocess.PIPE, text=True)
        if process.stdout.readline().strip() != "ready":
            fail("the web server on ports %s did not start (status %s)" % (ports, process.wait()))
        return process

    def stop_all(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def setup_deps_leaves_a_proxy(args, started, tmp):
    port = free_port("127.0.0.1")  # alone in this namespace: nobody takes it in between
    with open(os.path.join(SOURCE, "tests", "peers", "tinyproxy.conf")) as f:
        config = f.read()
    for name, value in (("PORT", str(port)), ("HOST", "127.0.0.1"), ("ROOT", tmp), ("USER_LINES", ""),
                        ("AUTH_LINES", "")):
        config = config.replace("@%s@" % name, value)
    with open(os.path.join(tmp, "tinyproxy.conf"), "w") as out:
        out.write(config)
    proxy = started.start(["tinyproxy", "-d", "-c", os.path.join(tmp, "tinyproxy.conf")],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until("tinyproxy", lambda: port_answers("127.0.0.1", port), proxy)

    # What installs or would reach beyond this namespace only says it was
    # called: the check installs nothing, and stops no service of the
    # machine's service manager.
    stubs, calls = os.path.join(tmp, "stubs"), os.path.join(tmp, "calls")
    os.mkdir(stubs)
    for name in ("apt-get", "localedef", "systemctl"):
        with open(os.path.join(stubs, name), "w") as out:
            out.write('#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' % (name, calls))
        os.chmod(os.path.join(stubs, name), 0o755)
    env = dict(os.environ, PATH=stubs + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
    run = subprocess.run([os.path.join(SOURCE, "scripts", "setup-deps")], env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=120)
    called = open(calls).read() if os.path.exists(calls) else ""
    if called.startswith(("apt-get", "localedef")):
        fail("scripts/setup-deps would install packages or locales here (run it once before the tests):\n"
             + called + run.stdout + run.stderr)
    # A request through it: a proxy told to end takes no new connection
    # (the signal reached it before this one arrived).
    target = free_port("127.0.0.1")
    started.web_server([target])
    through = web_server_reply("127.0.0.1", port, b"GET http://127.0.0.1:%d/ HTTP/1.0\r\n\r\n" % target)
    ended = proxy.poll() is not None or signals_pending(proxy.pid)
    if ended or not through.endswith(WEB_SERVER_REPLY.split(b"\r\n\r\n")[1]):
        what = "was ended by scripts/setup-deps" if ended else "still runs but passed no request after scripts/setup-deps"
        log = os.path.join(tmp, "tinyproxy.log")
        log = open(log, errors="replace").read()[-4000:] if os.path.exists(log) else "(none)\n"
        fail("the tinyproxy started by hand (pid %d) %s (status %s, a request through it got %r); setup-deps "
             "said:\n%s%s%s\nits log:\n%s" % (proxy.pid, what, proxy.poll(), through[:200], run.stdout, run.stderr,
                                              called, log))
    if called:
        fail("scripts/setup-deps asked the service manager: " + called)
    if run.returncode != 0:
        fail("scripts/setup-deps ended with status %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))


def demo_beside_a_web_server(args, started, tmp):
    web = started.web_server([80, 443])
    record = os.path.join(tmp, "runs.json")
    run = subprocess.run([os.path.join(SOURCE, "scripts", "own-network"), sys.executable,
                          os.path.join(HERE, "program_run.py"), "--build", args.build, "--json", record, "--quiet"],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=280)
    if run.returncode != 0:
        fail("the demo's run ended with status %d beside a web server on ports 80 and 443:\n%s%s"
             % (run.returncode, run.stdout, run.stderr[-6000:]))
    with open(record) as f:
        runs = json.load(f)["runs"]
    if [r["label"] for r in runs] != ["Install", "Removal"] or any(r["verdict"] != "ok" for r in runs):
        fail("the runs: %s" % [(r["label"], r["verdict"]) for r in runs])
    if web.poll() is not None:
        fail("the web server ended (status %s)" % web.returncode)
    for host in ("127.0.0.1", "::1"):
        for port in (80, 443):
            if web_server_reply(host, port) != WEB_SERVER_REPLY:
                fail("the web server no longer answers on [%s]:%d" % (host, port))


def taken_port_says_how_to_run(args, started, tmp):
    started.web_server([80, 443, 8091])
    runs = [
        ("a simulated MFP test", [args.test_zell, "--gtest_filter=SimOrbitApi.HttpsAndNoHeadersOfItsOwn"],
         "run the tests in a network namespace of their own, as scripts/test does: scripts/own-network ctest"),
        ("program_run.py", [sys.executable, os.path.join(HERE, "program_run.py"), "--build", args.build, "--quiet"],
         "run this in a network namespace of its own, as scripts/demo does: scripts/own-network python3 "),
    ]
    for label, argv, how in runs:
        run = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        output = run.stdout + run.stderr
        said = "the simulated MFP cannot listen on its device port 127."
        if run.returncode == 0 or said not in output or "another program holds it" not in output or how not in output:
            fail("%s with the device ports taken ended with status %d and did not say so and how to run it:\n%s"
                 % (label, run.returncode, output[-6000:]))


CASES = {
    "setup-deps-leaves-a-proxy": setup_deps_leaves_a_proxy,
    "demo-beside-a-web-server": demo_beside_a_web_server,
    "taken-port-says-how-to-run": taken_port_says_how_to_run,
}


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--serve-web":
        serve_web([int(p) for p in sys.argv[2:]])
        return 0
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--test-zell", required=True)
    ap.add_argument("--isolated", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("case", choices=sorted(CASES))
    args = ap.parse_args()
    if os.geteuid() != 0:
        print("skipped: needs root (namespaces of its own, and the device ports)")
        return SKIP
    if not args.isolated:
        # Process ids and network of its own; it ends with everything in it
        # when this process does (--kill-child).
        os.execvp("unshare", ["unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "--net", "--",
                              "sh", "-c", 'ip link set lo up && exec "$0" "$@"', sys.executable,
                              os.path.abspath(__file__), "--isolated"] + sys.argv[1:])
    started = Started()
    try:
        with tempfile.TemporaryDirectory(prefix="scripts-test-") as tmp:
            os.chmod(tmp, 0o755)
            CASES[args.case](args, started, tmp)
    finally:
        started.stop_all()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
