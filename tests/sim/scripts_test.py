#!/usr/bin/env python3
"""Checks of scripts/ as a whole, each run by ctest as one test:

    scripts_test.py --build DIR --test-zell PATH CASE

  setup-deps-leaves-a-proxy   a tinyproxy started by hand (on a free port,
                              as a user's own) still runs and answers after
                              scripts/setup-deps; nothing was installed (a
                              stub apt-get says so).
  setup-deps-lock-wait        scripts/setup-deps's install against stand-ins
                              (below), the package manager's lock held: it
                              says at once that it waits, writes no
                              policy-rc.d while it does, and gives up at ten
                              minutes on the stand-ins' clock.
  setup-deps-one-bound        that lock and another setup-deps's lock held
                              one after the other (a stand-in flock): it
                              gives up at ten minutes over both waits.
  setup-deps-policy           the lock held for three tries: its policy-rc.d
                              stands during the install only and refuses the
                              services of the packages installed alone.
  setup-deps-machine-policy   a policy-rc.d of the machine's own is left as
                              it is, and the install runs under it.
  setup-deps-two-runs         a second run while the first installs: each
                              install runs under a policy of setup-deps.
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
import select
import shlex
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


# scripts/setup-deps's install, against stand-ins: its packages are missing
# (dpkg-query), apt-get downloads archives built here and asks the policy
# about services when it installs, date and sleep keep a clock of their own
# that a pause moves on at once, and /usr/sbin is a folder of the case's
# own (a bind mount in its mount namespace).  The package manager's lock is
# held while the file "held" counts tries that are still refused ("always"
# for every one); the stand-in refuses as apt-get 2.6 does, after the
# DPkg::Lock::Timeout it is given.
CLOCK_START = 1767225600
LOCK_REFUSED = ("E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)\n"
                "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process "
                "using it?\n")
# (arguments to policy-rc.d, its answer while apache2 and tinyproxy are
# installed): apache2's archive brings apache2 and apache-htcacheclean, that
# of its dependency dbus a socket unit, and tinyproxy was left half installed
# (no archive: dpkg has its files); the machine's other services start.
POLICY_CASES = [
    (["apache2", "start"], 101), (["--quiet", "apache2", "(restart)"], 101), (["apache2.service", "start"], 101),
    (["apache-htcacheclean", "start"], 101), (["apache-htcacheclean.service", "restart"], 101),
    (["dbus.socket", "start"], 101), (["dbus", "start"], 101), (["tinyproxy", "start"], 101),
    (["tinyproxy.service", "start"], 101),
    (["cron", "start"], 0), (["cron.service", "restart"], 0), (["--quiet", "ssh", "reload"], 0),
    (["apache2x", "start"], 0),
]
# A refused try in sh (the lock-wait case makes 120 of them), the rest in
# Python.
STUB_APT_GET = r"""#!/bin/sh
state=%(state)s
timeout=0 install="" args=""
for a; do
  case $a in DPkg::Lock::Timeout=*) timeout=${a#*=} ;; install) install=yes ;; esac
  args="$args${args:+, }\"$a\""
done
if [ -z "$install" ] || [ ! -e "$state/held" ]; then exec "$state/apt-get.py" "$@"; fi
left=$(cat "$state/held")
if [ "$left" != always ]; then
  if [ "$left" -le 1 ]; then rm "$state/held"; else echo $((left - 1)) >"$state/held"; fi
fi
clock=$(cat "$state/clock")
echo $((clock + timeout)) >"$state/clock"
policy=null
[ ! -e /usr/sbin/policy-rc.d ] || policy='"(a policy)"'
echo "{\"run\": \"${SETUP_DEPS_RUN:-1}\", \"args\": [$args], \"clock\": $clock, \"policy\": $policy, \"refused\": true}" \
  >>"$state/calls"
printf '%%s' %(refused)s >&2
exit 100
"""
STUB_APT_GET_PY = r"""#!%(python)s
import json, os, socket, subprocess, sys, shutil
state = %(state)r
argv = sys.argv[1:]
options, words = {}, []
while argv:
    a = argv.pop(0)
    if a == "-o":
        k, _, v = argv.pop(0).partition("=")
        options[k] = v
    elif not a.startswith("-"):
        words.append(a)
def clock(add=0):
    with open(os.path.join(state, "clock")) as f:
        c = int(f.read())
    if add:
        with open(os.path.join(state, "clock"), "w") as f:
            f.write(str(c + add))
    return c + add
policy = "/usr/sbin/policy-rc.d"
call = {"run": os.environ.get("SETUP_DEPS_RUN", "1"), "args": sys.argv[1:], "clock": clock(),
        "policy": open(policy).read() if os.path.exists(policy) else None}
def log():
    with open(os.path.join(state, "calls"), "a") as f:
        f.write(json.dumps(call) + "\n")
if "--download-only" in sys.argv:
    for deb in os.listdir(os.path.join(state, "debs")):
        shutil.copy(os.path.join(state, "debs", deb), options["Dir::Cache::Archives"])
elif words[:1] == ["install"]:
    control = os.path.join(state, "control")
    if os.path.exists(control):  # the case says when this install goes on
        s = socket.socket(socket.AF_UNIX)
        s.connect(control)
        s.sendall(call["run"].encode())
        s.recv(16)
    call["policy"] = open(policy).read() if os.path.exists(policy) else None
    call["answers"] = [[a, subprocess.run([policy] + a).returncode if os.access(policy, os.X_OK) else None]
                       for a in %(queries)r]
    folder = os.stat("/usr/sbin")
    def the_folder(fd):
        try:
            st = os.stat("/proc/self/fd/" + fd)
        except OSError:
            return False
        return (st.st_dev, st.st_ino) == (folder.st_dev, folder.st_ino)
    # Descriptors of the folder that setup-deps locks.
    call["inherited"] = [fd for fd in os.listdir("/proc/self/fd") if the_folder(fd)]
log()
"""


def setup_deps_stage(tmp):
    """The stand-ins of a setup-deps case; returns (environment, state folder)."""
    state, stubs, sbin, cache = (os.path.join(tmp, n) for n in ("state", "stubs", "sbin", "cache"))
    for d in (state, stubs, sbin, cache, os.path.join(state, "debs")):
        os.mkdir(d)
    with open(os.path.join(state, "clock"), "w") as f:
        f.write(str(CLOCK_START))
    # The archives: apache2 and its dependency dbus.
    for name, files in (("apache2", ["etc/init.d/apache2", "lib/systemd/system/apache2.service",
                                     "usr/lib/systemd/system/apache-htcacheclean.service", "etc/apache2/apache2.conf"]),
                        ("dbus", ["usr/lib/systemd/system/dbus.socket", "usr/lib/systemd/system/dbus.service"])):
        root = os.path.join(tmp, "pkg-" + name)
        os.makedirs(os.path.join(root, "DEBIAN"))
        with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
            f.write("Package: %s\nVersion: 1.0\nArchitecture: all\nMaintainer: t <t@example.com>\n"
                    "Description: a stand-in\n" % name)
        for path in files:
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            open(os.path.join(root, path), "w").close()
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", root,
                        os.path.join(state, "debs", name + "_1.0_all.deb")], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(state, "list-tinyproxy"), "w") as f:
        f.write("/.\n/etc\n/etc/init.d\n/etc/init.d/tinyproxy\n/lib/systemd/system/tinyproxy.service\n")
    stub_texts = {
        "apt-get": STUB_APT_GET % {"state": shlex.quote(state), "refused": shlex.quote(LOCK_REFUSED)},
        "dpkg-query": '#!/bin/sh\n# apache2 and tinyproxy are missing, tinyproxy half installed\n'
                      'case "$1" in\n-W) case "$3" in apache2) echo "unknown ok not-installed" ;;\n'
                      '  tinyproxy) echo "install ok unpacked" ;; *) echo "install ok installed" ;; esac ;;\n'
                      '-L) shift; for p; do [ ! -e "%s/list-$p" ] || cat "%s/list-$p"; done ;;\nesac\n' % (state, state),
        "date": '#!/bin/sh\nif [ "$*" = +%%s ]; then cat "%s/clock"; else exec /bin/date "$@"; fi\n' % state,
        "sleep": '#!/bin/sh\nc=$(cat "%s/clock")\necho "(stand-in clock $c: sleep $1)" >&2\n'
                 'echo $((c + $1)) >"%s/clock"\n' % (state, state),
    }
    for name in ("localedef", "systemctl"):
        stub_texts[name] = '#!/bin/sh\necho "%s $*" >>"%s/other-calls"\nexit 1\n' % (name, state)
    files = {os.path.join(stubs, name): text for name, text in stub_texts.items()}
    files[os.path.join(state, "apt-get.py")] = STUB_APT_GET_PY % {
        "python": sys.executable, "state": state, "queries": [a for a, _ in POLICY_CASES]}
    for path, text in files.items():
        with open(path, "w") as out:
            out.write(text)
        os.chmod(path, 0o755)
    for folder, over in ((sbin, "/usr/sbin"), (cache, "/var/cache/apt")):
        subprocess.run(["mount", "--bind", folder, over], check=True)
    env = dict(os.environ, PATH=stubs + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
    return env, state


def setup_deps_calls(state):
    path = os.path.join(state, "calls")
    return [json.loads(line) for line in open(path)] if os.path.exists(path) else []


def setup_deps_run(env, timeout=200):
    """scripts/setup-deps run to its end: (status, standard output,
    standard error); status None where it did not end within timeout."""
    try:
        run = subprocess.run([os.path.join(SOURCE, "scripts", "setup-deps")], env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=timeout)
        return run.returncode, run.stdout, run.stderr
    except subprocess.TimeoutExpired as e:
        text = [t.decode(errors="replace") if isinstance(t, bytes) else (t or "") for t in (e.stdout, e.stderr)]
        return None, text[0], text[1]


def setup_deps_ended(status, out, err):
    if status is None:
        fail("scripts/setup-deps did not end within 200 s; it said:\n%s%s" % (out, err[-3000:]))
    return status, out + err


def check_installs(calls, said):
    """Every install's answers from the policy are POLICY_CASES's."""
    installs = [c for c in calls if "install" in c["args"] and "--download-only" not in c["args"]
                and not c.get("refused")]
    if not installs:
        fail("no install ran:\n%s" % said)
    for c in installs:
        wrong = [(a, got, want) for (a, got), (_, want) in zip(c["answers"], POLICY_CASES) if got != want]
        if wrong:
            fail("run %s's install: policy-rc.d answered (arguments, got, wanted) %s; the policy was:\n%s\n%s"
                 % (c["run"], wrong, c["policy"], said))
        if c["inherited"]:
            # A daemon that an install starts would hold it on.
            fail("run %s's install holds the lock on /usr/sbin of scripts/setup-deps (descriptors %s)"
                 % (c["run"], c["inherited"]))


def setup_deps_lock_wait(args, started, tmp):
    env, state = setup_deps_stage(tmp)
    with open(os.path.join(state, "held"), "w") as f:
        f.write("always")
    status, out, err = setup_deps_run(env)
    said = out + err
    lines = err.splitlines()
    waiting = ("setup-deps: waiting for the package manager's lock, ten minutes at most: "
               + LOCK_REFUSED.splitlines()[0])
    first_pause = next((i for i, l in enumerate(lines) if l.startswith("(stand-in clock")), len(lines))
    if waiting not in lines[:first_pause] or lines[first_pause:first_pause + 1] != [
            "(stand-in clock %d: sleep 5)" % CLOCK_START]:
        fail("the wait was not said at once (before its first pause, with no time passed):\n%s" % said[-3000:])
    setup_deps_ended(status, out, err)
    end = int(open(os.path.join(state, "clock")).read()) - CLOCK_START
    gave_up = "setup-deps: the package manager's lock is still held after ten minutes: " + LOCK_REFUSED.splitlines()[0]
    if status == 0 or gave_up not in lines or not 600 <= end <= 605:
        fail("the wait ended with status %d after %d s on the stand-ins' clock, not at ten minutes saying so:\n%s"
             % (status, end, said[-3000:]))
    calls = setup_deps_calls(state)
    with_policy = [c["args"] for c in calls if c["policy"] is not None]
    installed = [c["args"] for c in calls if not c.get("refused") and "install" in c["args"]
                 and "--download-only" not in c["args"]]
    if with_policy or installed or os.path.exists("/usr/sbin/policy-rc.d"):
        fail("while it waited, a policy-rc.d stood for %s, installs ran: %s" % (with_policy, installed))


# (the tries of the package manager's lock refused first, the seconds that
# another setup-deps then holds its lock, or None for past the bound, what
# "held" is from then on; what the run says at its end).
ONE_BOUND_CASES = [
    (60, None, None, "setup-deps: another setup-deps is still installing after ten minutes"),
    (2, 300, "always", "setup-deps: the package manager's lock is still held after ten minutes: "
     + LOCK_REFUSED.splitlines()[0]),
]
# flock, on the stand-ins' clock: the lock of another setup-deps is held
# while the file "flock-held" stands, for its seconds; when it is given up
# "held-next" becomes "held".
STUB_FLOCK = r"""#!/bin/sh
state=%(state)s
[ -e "$state/flock-held" ] || exit 0
[ "$1" = -w ] || exit 1
held=$(cat "$state/flock-held") clock=$(cat "$state/clock")
if [ "$held" = always ] || [ "$held" -gt "$2" ]; then
  echo $((clock + $2)) >"$state/clock"
  exit 1
fi
echo $((clock + held)) >"$state/clock"
rm "$state/flock-held"
[ ! -e "$state/held-next" ] || mv "$state/held-next" "$state/held"
"""


def setup_deps_one_bound(args, started, tmp):
    for refused, other, then, last in ONE_BOUND_CASES:
        case = os.path.join(tmp, "case-%d" % refused)
        os.mkdir(case)
        env, state = setup_deps_stage(case)
        for name, text in (("held", refused), ("flock-held", other or "always"), ("held-next", then)):
            if text is not None:
                with open(os.path.join(state, name), "w") as f:
                    f.write(str(text))
        flock = os.path.join(case, "stubs", "flock")
        with open(flock, "w") as f:
            f.write(STUB_FLOCK % {"state": shlex.quote(state)})
        os.chmod(flock, 0o755)
        status, said = setup_deps_ended(*setup_deps_run(env))
        for over in ("/usr/sbin", "/var/cache/apt"):
            subprocess.run(["umount", over], check=True)
        end = int(open(os.path.join(state, "clock")).read()) - CLOCK_START
        if status == 0 or last not in said.splitlines() or not 600 <= end <= 605:
            fail("the package manager's lock refused %d tries, another setup-deps's held %s: the waits ended "
                 "with status %d after %d s on the stand-ins' clock, not at ten minutes saying %r:\n%s"
                 % (refused, "%d s" % other if other else "past the bound", status, end, last, said[-3000:]))


def setup_deps_policy(args, started, tmp):
    env, state = setup_deps_stage(tmp)
    with open(os.path.join(state, "held"), "w") as f:
        f.write("3")  # refused three times, then free
    status, said = setup_deps_ended(*setup_deps_run(env))
    calls = setup_deps_calls(state)
    if status != 0 or os.path.exists("/usr/sbin/policy-rc.d"):
        fail("setup-deps ended with status %d, its policy %s:\n%s"
             % (status, "left" if os.path.exists("/usr/sbin/policy-rc.d") else "removed", said))
    before = [c["args"] for c in calls if c["policy"] is not None and "answers" not in c]
    if before or said.count("waiting for the package manager's lock") != 1:
        fail("a policy-rc.d stood before the install, for %s (the wait said %d times):\n%s"
             % (before, said.count("waiting for the package manager's lock"), said))
    check_installs(calls, said)


def setup_deps_machine_policy(args, started, tmp):
    env, state = setup_deps_stage(tmp)
    own = "#!/bin/sh\n# the machine's own: every service starts\nexit 0\n"
    with open("/usr/sbin/policy-rc.d", "w") as f:
        f.write(own)
    os.chmod("/usr/sbin/policy-rc.d", 0o755)
    status, said = setup_deps_ended(*setup_deps_run(env))
    calls = setup_deps_calls(state)
    if status != 0 or not os.path.exists("/usr/sbin/policy-rc.d") \
            or open("/usr/sbin/policy-rc.d").read() != own or os.stat("/usr/sbin/policy-rc.d").st_mode & 0o7777 != 0o755:
        fail("the machine's own policy-rc.d was not left as it was (status %d):\n%s" % (status, said))
    if any(c["policy"] != own for c in calls):
        fail("apt-get ran under another policy than the machine's: %s" % [c["policy"] for c in calls])


def setup_deps_two_runs(args, started, tmp):
    env, state = setup_deps_stage(tmp)
    control = os.path.join(state, "control")
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(control)
    listener.listen(4)
    listener.settimeout(60)

    def install_waits():
        """The next install that asks to go on: (its run, its connection)."""
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            fail("no install of scripts/setup-deps began within 60 s")
        return connection.recv(16).decode(), connection

    first = started.start([os.path.join(SOURCE, "scripts", "setup-deps")], env=dict(env, SETUP_DEPS_RUN="1"),
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    run, first_install = install_waits()
    # The second run at once, while the first installs: it waits for the
    # first, or (with no lock of its own) goes as far as its own install.
    second = started.start([os.path.join(SOURCE, "scripts", "setup-deps")], env=dict(env, SETUP_DEPS_RUN="2"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    said, second_install = b"", None
    deadline = time.monotonic() + 60
    while b"waiting for another setup-deps to finish installing" not in said and second_install is None:
        ready, _, _ = select.select([listener, second.stderr], [], [], max(0, deadline - time.monotonic()))
        if not ready:
            fail("the second run neither waited for the first nor began its install within 60 s:\n%s" % said)
        if listener in ready:
            second_install = install_waits()[1]
        if second.stderr in ready:
            chunk = os.read(second.stderr.fileno(), 4096)
            if not chunk:
                fail("the second run ended with status %s while the first installed:\n%s" % (second.wait(), said))
            said += chunk
    first_install.sendall(b"go")
    if first.wait(timeout=60) != 0:
        fail("the first run ended with status %d:\n%s" % (first.returncode, first.stderr.read().decode()))
    if second_install is None:
        second_install = install_waits()[1]
    second_install.sendall(b"go")
    said += second.stderr.read()
    if second.wait(timeout=60) != 0:
        fail("the second run ended with status %d:\n%s" % (second.returncode, said.decode()))
    check_installs(setup_deps_calls(state), said.decode())
    if os.path.exists("/usr/sbin/policy-rc.d"):
        fail("a policy-rc.d is left after both runs:\n" + open("/usr/sbin/policy-rc.d").read())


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
    "setup-deps-lock-wait": setup_deps_lock_wait,
    "setup-deps-one-bound": setup_deps_one_bound,
    "setup-deps-policy": setup_deps_policy,
    "setup-deps-machine-policy": setup_deps_machine_policy,
    "setup-deps-two-runs": setup_deps_two_runs,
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
