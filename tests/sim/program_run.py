#!/usr/bin/env python3
"""Runs the installer program deskra-bazaro against the simulated MFP and
cloud service: an install, then a removal, each as one command-line run.

    program_run.py --build DIR [--json FILE] [--quiet] [--gui] [--gdk-lock-check]
                   [--without-server-master | --silent-receiver | --recover [stored|missing]]

DIR is a build folder (its src/deskra-bazaro, share/deskra-bazaro and
tests/tools/make-store-bundle are used).  In a temporary folder it makes a
test CA with a certificate for the cloud service, a self-signed certificate
for the MFP, the store's signing and the installer's decryption key pair and
a store bundle, starts the simulated MFP on a loopback address of its own
(device ports 80, 443 and 8091: needs root, and where another program holds
them, a network namespace of its own: scripts/own-network, as scripts/demo
runs it) and the cloud service over TLS, writes a site file that makes the
program trust the test CA and keys, puts the bundle where the program looks
for it (under a temporary HOME) and runs, under an X server of its own
(Xvfb),

    deskra-bazaro --mfp A --pass P --email E --server-master URL
                  --callback URL/callback --install --exit --no-gui

then the same with --remove.  It prints a table of each run's steps and
results, the status messages the receiver got and the exit status, and
writes the same as JSON to FILE when asked (with the MFP's applications
and the serial numbers of its web browser's certificates after each run).  A run that has not ended after 90 s is stopped; its exit
status then says how far it had got: whether the program had opened the
display (GTK+ names it on a window of its own, which xlsclients lists) and
its last log line.  Exit status 0 when both runs ended with status 0, the
install left the store application on the MFP and the removal took it off;
1 otherwise (also when the store's certificate is still on the MFP after the
removal); 2 when the set-up failed.  Everything it starts is stopped
before it returns.

With --silent-receiver only the install runs, against a status receiver
that takes every post and never answers.  Each run's record holds the
seconds from its last step to the program's end ("seconds_after_last_step").

With --credentials-in-urls the install runs with a user name and password
in --server-master (STORE_URL_CREDENTIALS), then an install with a refused
MFP address that holds a password (REFUSED_MFP_CREDENTIALS); each run's
record holds the headers of the region queries ("region_query_headers").

With --without-server-master only the install runs, without the option
--server-master: the store the site file names is then the master server.
Each run's record holds the store configuration the program wrote to the MFP
("store_configs": the lib/.conf of every archive it restored there) and the
JSON holds the cloud service's address ("cloud_url").

With --end-early WHAT only the install (or the removal) runs, and it is cut
short, to see that the program ends cleanly (in a sanitizer build: without a
report):
  display-mid-run      unattended (--no-gui); the X server is killed once
                       the status receiver heard the store application's
                       installation start;
  display-last-posts   the main window shown, the status receiver holding
                       each reply 3 s; the X server is killed once the run
                       is over and the program says it waits for the last
                       status posts;
  window-closed-mid-run  the main window shown; it is closed (a delete event,
                       tests/support/gtkmodule's window closer, on SIGUSR1)
                       once the installation starts, and the question that
                       follows is answered Yes;
  window-closed-posts-held  the same, the status receiver holding each reply
                       2 s and the MFP the run's first request (its device
                       description, 60 s), and closed once the MFP got it
                       (the status receiver then still has messages of the
                       run to get, known ones: the run's start and its first
                       step's);
  quit-posts-held      the same, but the menu's Quit is chosen (the window
                       closer's GTK_WINDOW_CLOSER_WAY=quit) instead of the
                       close;
  quit-last-posts      the menu's Quit so, the status receiver holding each
                       reply 2 s, once the run is over and the program says
                       it waits for the last status posts;
  window-closed-question-open  the same, but the question is left open
                       (the closer's GTK_WINDOW_CLOSER_ANSWER=none), so that
                       the run's end quits the program under it;
  window-closed-after-refusal  the removal runs instead, with a wrong
                       password and the main window shown; the run's error
                       box is answered (the box reader of the same folder),
                       then the window is closed so;
  windows-destroyed-idle   the main window shown, no command; another X
                       client destroys the program's top-level windows once
                       its start is over (the store answered the bundle's
                       update check; the main window is its one window shown);
  windows-destroyed-update-check  the same, without a command, while the
                       update check waits for the store's answer;
  windows-destroyed-mid-run  the same, with the install, once the status
                       receiver heard the store application's installation
                       start;
  windows-destroyed-posts-held  the same, the status receiver and the MFP
                       holding as for window-closed-posts-held, once the MFP
                       got the held request;
  sigterm-mid-run, sigint-mid-run, sighup-mid-run  unattended; the program
                       is sent that signal once the status receiver heard the
                       store application's installation start;
  two-exits-mid-run    unattended, under the preloaded library of
                       tests/support/exittwice, whose two threads call
                       exit(5) at once when its pipe is written to, once the
                       status receiver heard that start;
  sigterm-stderr-stalled  unattended, its standard error a pipe that is read
                       until the status receiver heard that start, then no
                       more, and filled: SIGTERM once a line of the program
                       came after that (a thread of it waits for the pipe,
                       its line under way);
  second-signal-stderr-stalled  the same, and SIGINT a second after the
                       program took the SIGTERM (it ignores SIGTTOU from
                       then on; 10 s at most);
  sighup-twice-mid-run  unattended; SIGHUP twice, 1 ms apart, once the
                       status receiver heard that start (a terminal that
                       closes);
  sigterm-sighup-mid-run  the same with SIGTERM, then SIGHUP at once (a
                       desktop's logout);
  sigterm-stopped-job  unattended, as a background job of a terminal of its
                       own set to stop background writers (stty tostop):
                       once its first line there has stopped it, the
                       shell's kill (SIGTERM, then SIGCONT, to its process
                       group), and SIGCONT again each time it is found
                       stopped once more, as by the shell's bg (10 times at
                       most; the run's record counts them in
                       "job_continues");
  sigterm-last-posts   unattended, the status receiver holding each reply
                       3 s: SIGTERM once the run is over and the program says
                       it waits for the last status posts.
The run's record then holds "end_seconds", the time from the cut to the
program's end, and "sanitizer_reports", the report lines in its output.

With --closed-streams only the install runs, started with its descriptors
0, 1 and 2 closed; its record holds what they are once the status receiver
heard the store application's installation start ("standard_streams", the
targets of /proc/PID/fd/0, 1 and 2).

With --recover only one run is made, a start that recovers: the main window
(no command, no --exit) while the store refuses its region list once
(status 503), under the box-reader module (every box answered) and the
clicker module of tests/support/gtkmodule.  Once the Network Connection Error
box was answered, the clicker opens Proxy Configuration, presses Save (its
test reaches the store) and then Install, as soon as each is there and
sensitive; the program is stopped once the status receiver heard the run's
"exit" message (or the program ended).  Its record holds, besides the run's, "boxes"
(as below) and "clicks", the controls clicked in order.  With "missing" the
stored bundle is removed first and the cloud service serves it instead, so
that the recovery downloads it.

With --idle-closes N only starts without a command are made, N of them one
after the other, with the main window shown and every core kept busy: each is
closed (the window closer's delete event) once its start is over.  The JSON
holds each start's record in "closes" (its exit status, "exit_messages": how
many "exit" messages the status receiver got, its log and output); the exit
status of program_run.py is 0 when every start ended with 0.

With --failures it runs, instead, starts that fail, each under the
box-reader module of tests/support/gtkmodule (which reads and answers every
message box) and without the simulated MFP (no root needed):

  "MFP not answering"   --install --exit --no-gui against an MFP address where
                        nothing answers
  "Store unreachable"   the main window, --debug-logging, a master server
                        where nothing answers; stopped once its network error
                        box was answered
  "Damaged bundle"      the main window with a stored bundle that is no
                        protected file
  "No bundle"           the main window without a stored bundle, the store
                        refusing its download
  "Store unreachable with --exit"  the main window, --install --exit, a master
                        server where nothing answers
  "Empty bundle download"  the main window without a stored bundle, the store
                        answering its download with an empty body
  "Damaged bundle unattended"  --install --exit --no-gui with a stored bundle
                        that is no protected file

Each run's record holds its exit status, its part of bazaro.log, the boxes
it showed ("boxes": one object of the box's title, type, text, secondary
and buttons each), the MFP address ("mfp"), the unreachable master server
("unreachable") and the stored bundle's path ("bundle").  The exit status
of program_run.py is then 0 when every run got as far as its failure (the
runs themselves fail, as they should).

With --forged-lines it runs, instead, unattended starts (--no-gui,
--debug-logging, --install --exit; without the simulated MFP, no root needed)
whose arguments hold text made to write a log line of its own and to colour
a terminal (FORGED_LINE):

  "Forged e-mail and status URL"  --email and a --callback URL that does not
                        parse hold it, the store answering
  "Forged store URL"    a --server-master URL that does not parse holds it
  "Forged local store URL"  a --server-local URL that does not parse holds
                        it, the store (--server-master) answering
  "Forged site file member"  a site file whose member name holds it
  "Forged data folder"  the data folder's name (deskra_bazaro_datadir) holds
                        it

Each run's record holds its exit status, its part of bazaro.log and its
standard error ("stderr"), both read byte for byte (no line end turned into
another).

With --gdk-lock-check the program runs under the preload library of
tests/support/gdklock (DIR/tests/support/libgdk-lock-check.so), which
records every GTK+ or GDK call made off the GUI thread without the GDK lock
and every second take of the lock on one thread; each run's findings (with
the program's frames named by addr2line) are in its "gdk_lock_findings", and
a run with findings fails.
"""
import argparse
import base64
import ctypes
import ctypes.util
import errno
import json
import os
import re
import select
import shutil
import shlex
import signal
import io
import socket
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import urllib.request
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
STORE_APP_ID = "7C1562B4"
# The store's certificate on the simulated MFP, its serial number as the MFP
# lists it (tests/sim/fixtures/ryx): the bundle's manifest names it as "0a1b"
# (tests/tools/MakeStoreBundle.cpp), and the removal takes it off.
STORE_CERTIFICATE_SERIAL = "0A1B"
MFP_PASSWORD = "admin"
ADMIN_EMAIL = "admin@example.org"
STORE_URL_CREDENTIALS = "storeuser:St0reSecret@"
REFUSED_MFP_CREDENTIALS = "admin:M4fpSecret@"
STORE_PASSWORD = "demo-store-password"
# A line break and a log line's head, then a carriage return and a terminal's
# colour command: what an argument would write raw.
FORGED_LINE = "\n[2026-01-01 00:00:00 UTC : gzell : ERROR] forged\r\x1b[31m"
RUN_SECONDS = 90
# The installer's update check, and the bundle's, the last request of a
# start without a command.
UPDATE_CHECK_PATH = "/api-1/installer/update"
BUNDLE_CHECK_PATH = "/api-1/installer/package"
# A run's first request to the MFP.
DEVICE_DESCRIPTION_PATH = "/OrbitAPI/DeviceDescription/"
# The cuts made once the MFP got that request, which it holds.
HELD_AT_THE_FIRST_REQUEST = ("window-closed-posts-held", "quit-posts-held", "windows-destroyed-posts-held")

# GTK+ and the libraries below it keep caches for the life of the process;
# in a sanitizer build that is no leak of the program's.
LEAK_SUPPRESSIONS = ["libfontconfig.so", "libpango", "libgtk-x11", "libgdk-x11", "libglib", "libgobject",
                     "libgio", "libcairo", "libX11", "libgdk_pixbuf"]


class SetupError(Exception):
    pass


def description(port, ssl_only):
    """The device description: setup functions 3.8, screen savers 1.0, the
    web browser 3.5, XWS 2.0.1, the device API on port, plain or SSL only."""
    ssl = "true" if ssl_only else "false"
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            "<root><device><UDN>uuid:11111111-2222-3333-4444-00c0ffee0102</UDN><DeviceDescription>\n"
            "<ProductName>Deskra O-5530</ProductName><ProductID>1.3.6.1.4.1.84613.1.1.1.1.1.81</ProductID>\n"
            "<Color><Scanner>false</Scanner><Printer>false</Printer></Color>\n"
            "<FunctionInfo><Type>6</Type><Major>3</Major><Minor>8</Minor></FunctionInfo>\n"
            "<FunctionInfo><Type>10</Type><Major>1</Major><Minor>0</Minor></FunctionInfo>\n"
            "<FunctionInfo><Type>11</Type><Major>3</Major><Minor>5</Minor></FunctionInfo>\n"
            "<OrbitApiConfiguration><Type>On</Type><PortNo>%d</PortNo><Ssl>%s</Ssl>"
            "<OrbitApiSsl>%s</OrbitApiSsl></OrbitApiConfiguration>\n"
            "<Xws><Version>2.0.1</Version></Xws>\n"
            "</DeviceDescription></device></root>" % (port, ssl, "On" if ssl_only else "Off"))


def loopback_address():
    """One 127/8 address per process id, as the C++ tests pick theirs."""
    pid = os.getpid()
    return "127.%d.%d.%d" % (1 + (pid >> 16) % 250, (pid >> 8) & 255, pid & 255)


def free_port(host):
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def port_taken(host, port):
    """Whether a server cannot have host:port now because another socket
    holds it (one listening there or on every address)."""
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind((host, port))
        except OSError as e:
            return e.errno == errno.EADDRINUSE
        return False


def port_answers(host, port):
    try:
        with socket.create_connection((host, port), timeout=0.5):
            return True
    except OSError:
        return False


def openssl(args, log):
    with open(log, "a") as out:
        if subprocess.call(["openssl"] + args, stdout=out, stderr=out) != 0:
            raise SetupError("openssl %s failed (see %s)" % (args[0], log))


def make_certificates(folder):
    """A CA and a server certificate it signed for 127.0.0.1 (the cloud), and
    a self-signed certificate for the MFP."""
    log = os.path.join(folder, "openssl.log")
    f = {n: os.path.join(folder, n) for n in ("ca.pem", "ca.key", "server.pem", "server.key", "server.csr",
                                               "server.ext", "mfp.pem", "mfp.key")}
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl(["req", "-x509"] + ec + ["-keyout", f["ca.key"], "-out", f["ca.pem"], "-days", "2",
                                     "-subj", "/CN=Bazaro Demo CA",
                                     "-addext", "basicConstraints=critical,CA:TRUE",
                                     "-addext", "keyUsage=critical,keyCertSign,cRLSign"], log)
    openssl(["req", "-new"] + ec + ["-keyout", f["server.key"], "-out", f["server.csr"], "-subj", "/CN=localhost"],
            log)
    with open(f["server.ext"], "w") as out:
        out.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n")
    openssl(["x509", "-req", "-in", f["server.csr"], "-CA", f["ca.pem"], "-CAkey", f["ca.key"], "-CAcreateserial",
             "-out", f["server.pem"], "-days", "2", "-extfile", f["server.ext"]], log)
    openssl(["req", "-x509"] + ec + ["-keyout", f["mfp.key"], "-out", f["mfp.pem"], "-days", "2",
                                     "-subj", "/CN=mfp.test"], log)
    return f


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


def libx11():
    """libX11 through ctypes, the functions used here typed."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    window, display, p = ctypes.c_ulong, ctypes.c_void_p, ctypes.POINTER
    x11.XOpenDisplay.restype = display
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = window
    x11.XDefaultRootWindow.argtypes = [display]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [display, ctypes.c_char_p, ctypes.c_int]
    x11.XQueryTree.argtypes = [display, window, p(window), p(window), p(p(window)), p(ctypes.c_uint)]
    x11.XGetWindowProperty.argtypes = [display, window, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                       ctypes.c_ulong, p(ctypes.c_ulong), p(ctypes.c_int), p(ctypes.c_ulong),
                                       p(ctypes.c_ulong), p(ctypes.c_void_p)]
    x11.XGetWindowAttributes.argtypes = [display, window, p(XWindowAttributes)]
    x11.XDestroyWindow.argtypes = [display, window]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [display, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [display]
    return x11


# A window that goes away while it is looked at is no failure of this client.
IGNORE_X_ERROR = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
XA_CARDINAL = 6
IS_VIEWABLE = 2


def with_program_windows(display, pid, act):
    """Calls act(x11, connection, window, viewable) for every top-level
    window of the process pid (the windows whose _NET_WM_PID names it), as
    another X client; gives how many there were."""
    x11 = libx11()
    x11.XSetErrorHandler(IGNORE_X_ERROR)
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise SetupError("cannot open the display %s" % display)
    try:
        pid_atom = x11.XInternAtom(connection, b"_NET_WM_PID", 1)
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not pid_atom or not x11.XQueryTree(connection, x11.XDefaultRootWindow(connection), ctypes.byref(root),
                                              ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)):
            return 0
        found = 0
        for i in range(count.value):
            kind, size, items, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
            data = ctypes.c_void_p()
            if x11.XGetWindowProperty(connection, children[i], pid_atom, 0, 1, 0, XA_CARDINAL, ctypes.byref(kind),
                                      ctypes.byref(size), ctypes.byref(items), ctypes.byref(after),
                                      ctypes.byref(data)) != 0:
                continue
            # Format 32 comes as C longs.
            owner = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if items.value == 1 else None
            if data:
                x11.XFree(data)
            if owner != pid:
                continue
            attributes = XWindowAttributes()
            viewable = x11.XGetWindowAttributes(connection, children[i], ctypes.byref(attributes)) != 0 and \
                attributes.map_state == IS_VIEWABLE
            act(x11, connection, children[i], viewable)
            found += 1
        if children:
            x11.XFree(children)
        x11.XSync(connection, 0)
        return found
    finally:
        x11.XCloseDisplay(connection)


def viewable_windows(display, pid):
    """How many top-level windows of the process pid are on the screen."""
    seen = []
    with_program_windows(display, pid, lambda x11, connection, window, viewable: seen.append(viewable))
    return sum(seen)


def destroy_windows(display, pid):
    """Destroys every top-level window of the process pid, as another X
    client would; gives how many."""
    return with_program_windows(display, pid,
                                lambda x11, connection, window, viewable: x11.XDestroyWindow(connection, window))


class StalledStderr:
    """A pipe for a program's standard error: a thread copies what comes
    through it into a file until stall(), which stops the copy and fills the
    pipe, so that every write of the program to it waits from then on (as
    for a log reader that stopped reading, or a terminal paused with
    Ctrl+S)."""

    def __init__(self, path):
        self.read_end, self.write_end = os.pipe()
        # A file description of its own for the filling, not waiting: the
        # program's one keeps waiting.
        self.filler = os.open("/proc/self/fd/%d" % self.write_end, os.O_WRONLY | os.O_NONBLOCK)
        self.out = open(path, "wb")
        self.stopped = False
        self.copier = threading.Thread(target=self.copy, daemon=True)
        self.copier.start()

    def copy(self):
        while not self.stopped:
            ready, _, _ = select.select([self.read_end], [], [], 0.05)
            if ready and not self.stopped:
                data = os.read(self.read_end, 65536)
                if not data:
                    return
                self.out.write(data)
                self.out.flush()

    def started(self):
        """The program has its copy of the write end."""
        os.close(self.write_end)

    def stall(self):
        self.stopped = True
        self.copier.join()
        for size in (65536, 4096, 1):
            while True:
                try:
                    os.write(self.filler, b"x" * size)
                except BlockingIOError:
                    break

    def close(self):
        self.stopped = True
        self.copier.join()
        for fd in (self.read_end, self.filler):
            os.close(fd)
        self.out.close()


def signal_ignored(pid, signum):
    """Whether the process ignores the signal (its SigIgn in /proc)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigIgn:"):
                    return bool(int(line.split()[1], 16) >> (signum - 1) & 1)
    except OSError:
        pass
    return False


def stopped(pid):
    """Whether the process is stopped by job control (state T in /proc)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"
    except (OSError, IndexError):
        return False


class BackgroundJob:
    """The program as a background job of a terminal of its own, a pty set to
    stop background writers (stty tostop), as a shell runs it with "&":
    a session leader holds the terminal (its process group the foreground
    one), starts the program in a process group of its own with the
    terminal as its standard streams, and ends as the program ended.  A
    thread copies what the terminal shows into a file."""

    LEADER = r"""
import fcntl, json, os, signal, sys, termios
terminal, pid_file, env_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
fcntl.ioctl(terminal, termios.TIOCSCTTY, 0)
attributes = termios.tcgetattr(terminal)
attributes[3] |= termios.TOSTOP
termios.tcsetattr(terminal, termios.TCSANOW, attributes)
with open(env_file) as f:
    env = json.load(f)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    for fd in (0, 1, 2):
        os.dup2(terminal, fd)
    os.execve(sys.argv[4], sys.argv[4:], env)
try:
    os.setpgid(pid, pid)
except OSError:
    pass  # the program has set it itself and started
with open(pid_file + ".tmp", "w") as f:
    f.write(str(pid))
os.rename(pid_file + ".tmp", pid_file)
status = os.waitpid(pid, 0)[1]
if os.WIFSIGNALED(status):
    signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
    os.kill(os.getpid(), os.WTERMSIG(status))
sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 1)
"""

    def __init__(self, runner, argv, env, out):
        self.master, slave = os.openpty()
        self.pid_file = os.path.join(runner.tmp, "job.pid")
        env_file = os.path.join(runner.tmp, "job.env")
        with open(env_file, "w") as f:
            json.dump(env, f)
        self.out = out
        self.continues = 0
        self.copier = threading.Thread(target=self.copy, daemon=True)
        try:
            self.leader = runner.start("terminal session", [sys.executable, "-c", self.LEADER, str(slave),
                                                            self.pid_file, env_file] + argv,
                                       stdout=out, stderr=out, pass_fds=(slave,))
        finally:
            os.close(slave)
        self.copier.start()
        deadline = time.monotonic() + 15
        while not os.path.exists(self.pid_file):
            if self.leader.poll() is not None or time.monotonic() > deadline:
                raise SetupError("the terminal session did not start the program")
            time.sleep(0.01)
        with open(self.pid_file) as f:
            self.pid = int(f.read())

    def copy(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:  # EIO: no process has the terminal open any more
                return
            if not data:
                return
            self.out.write(data.decode("utf-8", errors="replace"))
            self.out.flush()

    def stopped(self):
        return stopped(self.pid)

    def signal(self, signum):
        """Sends the signal to the program's process group while the leader,
        its parent, has not reaped it (its number cannot have been taken
        again)."""
        if self.leader.poll() is None:
            try:
                os.killpg(self.pid, signum)
            except OSError:
                pass

    def kill(self):
        self.signal(signal.SIGKILL)

    def continue_while_stopped(self, times):
        """Continues the program (SIGCONT, as the shell's bg does) each time
        it is found stopped, until it ends, times times at most: the write
        that a stop cut short is made again as the program continues, and
        may stop it once more before the program has taken a signal that
        came with the continue."""
        deadline = time.monotonic() + RUN_SECONDS
        while self.leader.poll() is None and self.continues < times and time.monotonic() < deadline:
            if self.stopped():
                self.signal(signal.SIGCONT)
                self.continues += 1
            time.sleep(0.05)

    def close(self):
        self.copier.join(timeout=10)
        os.close(self.master)


def close_standard_streams():
    """In a child before its program starts: descriptors 0, 1 and 2 closed,
    as a launcher or a service manager may start a program."""
    for fd in (0, 1, 2):
        os.close(fd)


def standard_streams(pid):
    """What the process has as its descriptors 0, 1 and 2 (None where one is
    closed)."""
    targets = []
    for fd in (0, 1, 2):
        try:
            targets.append(os.readlink("/proc/%d/fd/%d" % (pid, fd)))
        except OSError:
            targets.append(None)
    return targets


def control(host, port, method, path, value=None):
    data = None if value is None else json.dumps(value).encode("utf-8")
    request = urllib.request.Request("http://%s:%d%s" % (host, port, path), data=data, method=method)
    with urllib.request.urlopen(request, timeout=10) as reply:
        return json.loads(reply.read() or b"null")


class Runner:
    def __init__(self, build, tmp, gui=False, screenshot=None, lock_check=False, server_master=True):
        self.gui = gui  # the main window shown, not --no-gui
        self.server_master = server_master  # --server-master given
        self.url_credentials = ""  # "user:password@" in --server-master
        self.lock_check = None
        if lock_check:
            self.lock_check = os.path.join(os.path.abspath(build), "tests", "support", "libgdk-lock-check.so")
            if not os.path.exists(self.lock_check):
                raise SetupError("%s is missing: build first" % self.lock_check)
        self.screenshot = screenshot  # with gui: a picture of the screen as the reboot starts
        self.build = os.path.abspath(build)
        self.tmp = tmp
        self.processes = []  # (name, Popen), stopped in reverse order
        self.program = os.path.join(self.build, "src", "deskra-bazaro")
        self.datadir = os.path.join(self.build, "share", "deskra-bazaro")
        self.bundle_tool = os.path.join(self.build, "tests", "tools", "make-store-bundle")
        for path in (self.program, self.bundle_tool):
            if not os.access(path, os.X_OK):
                raise SetupError("%s is missing: build first" % path)
        self.home = os.path.join(tmp, "home")

    def start(self, name, argv, **kwargs):
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, start_new_session=True, **kwargs)
        self.processes.append((name, process))
        return process

    def stop_all(self):
        for name, process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        self.processes.clear()

    def wait_for(self, what, ready, process, seconds=15):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if ready():
                return
            if process.poll() is not None:
                raise SetupError("%s ended with status %s at start" % (what, process.returncode))
            time.sleep(0.05)
        raise SetupError("%s did not start within %d s" % (what, seconds))

    # ---- set-up ---------------------------------------------------------
    def setup(self, with_mfp=True):
        if with_mfp and os.geteuid() != 0:
            raise SetupError("the simulated MFP needs the device ports 80 and 443: run as root")
        keys = os.path.join(self.tmp, "keys")
        if subprocess.call([self.bundle_tool, keys]) != 0:
            raise SetupError("make-store-bundle failed")
        certs = make_certificates(self.tmp)
        self.start_cloud(certs)
        if with_mfp:
            self.start_mfp(certs)
        else:
            self.mfp = loopback_address()  # nothing answers there
        self.write_site_file(keys, certs["ca.pem"])
        cache = os.path.join(self.home, ".cache", "deskra-bazaro")
        os.makedirs(cache, mode=0o700)
        self.bundle = os.path.join(cache, "Bazaro.app")
        shutil.copyfile(os.path.join(keys, "Bazaro.app"), self.bundle)
        self.start_xvfb()

    def start_cloud(self, certs):
        port_file = os.path.join(self.tmp, "cloud.ports")
        self.cloud_log = os.path.join(self.tmp, "cloud_sim.log")
        process = self.start("cloud simulator", [
            sys.executable, os.path.join(HERE, "cloud_sim.py"), "--port-file", port_file, "--log", self.cloud_log,
            "--store-password", STORE_PASSWORD, "--cert", certs["server.pem"], "--key", certs["server.key"]])

        def ports():
            try:
                with open(port_file) as f:
                    parts = f.read().split()
                return len(parts) == 2 and port_answers("127.0.0.1", int(parts[1]))
            except OSError:
                return False
        self.wait_for("the cloud simulator", ports, process)
        with open(port_file) as f:
            port, self.cloud_control = (int(p) for p in f.read().split())
        self.cloud_url = "https://127.0.0.1:%d" % port
        # The region list names this service as the one store site.
        control("127.0.0.1", self.cloud_control, "POST", "/state",
                {"region": {"region_site": self.cloud_url, "region_site_list": [self.cloud_url]}})

    def start_mfp(self, certs):
        self.mfp = loopback_address()
        self.mfp_control = free_port(self.mfp)
        self.mfp_log = os.path.join(self.tmp, "mfp_sim.log")
        process = self.start("MFP simulator", [
            sys.executable, os.path.join(HERE, "mfp_sim.py"), "--address", self.mfp, "--http-port", "80",
            "--https-port", "443", "--xws-port", "8091", "--control-port", str(self.mfp_control),
            "--cert", certs["mfp.pem"], "--key", certs["mfp.key"], "--log", self.mfp_log])
        try:
            self.wait_for("the MFP simulator", lambda: port_answers(self.mfp, self.mfp_control), process)
        except SetupError:
            for port in (80, 443, 8091):
                if port_taken(self.mfp, port):
                    raise SetupError("the simulated MFP cannot listen on its device port %s:%d: another program "
                                     "holds it (a server on every address does); run this in a network namespace "
                                     "of its own, as scripts/demo does: scripts/own-network python3 %s"
                                     % (self.mfp, port, shlex.join(sys.argv)))
            raise
        # Plain and SSL device API, the SSL switch and the certificate made at
        # once, the web service on (its password is the administrator's).
        control(self.mfp, self.mfp_control, "POST", "/state", {
            "description": description(80, False),
            "description_ssl": description(443, True),
            "ssl_switch_polls": 1,
            "certificate_creating_polls": 1,
            "xws_password": MFP_PASSWORD,
            "ryx": {"xws": {"SettingEnable": "2", "WebServerPortNo": "8090", "ClientSocketEnable": "2",
                            "ApplicationPortNo": "8091"}},
        })

    def write_site_file(self, keys, ca_file):
        self.site_file = os.path.join(self.tmp, "site.conf")
        site = {
            "store": {
                "caFile": ca_file,
                "productionStoreUrl": self.cloud_url,
                "storePassword": STORE_PASSWORD,
                "verificationKey": os.path.join(keys, "store-verification.key"),
                "decryptionKeyFile": os.path.join(keys, "installer-decryption.key"),
            },
            "device": {"deviceCertificateSubject": {"organization": "Bazaro Demo", "email": "support@example.org"}},
            "installer": {"certificateOrganization": "Bazaro Demo", "supportEmail": "support@example.org"},
        }
        fd = os.open(self.site_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as out:
            json.dump(site, out, indent=2)

    def start_xvfb(self):
        """One X server for both runs.  -noreset: a server left by its last
        client resets itself, and a program that connects during the reset
        waits for the server's answer for ever."""
        read_end, write_end = os.pipe()
        process = self.start("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
                                      "-screen", "0", "1024x768x24"],
                             pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise SetupError("Xvfb did not start (status %s)" % process.poll())
        self.display = ":" + number

    # ---- the runs -------------------------------------------------------
    def environment(self):
        env = dict(os.environ)
        env.update({"HOME": self.home, "DISPLAY": self.display, "deskra_bazaro_datadir": self.datadir,
                    "DESKRA_BAZARO_SITE": self.site_file, "LC_ALL": "C.UTF-8", "LANGUAGE": "en"})
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XAUTHORITY"):
            env.pop(name, None)
        suppressions = os.path.join(self.tmp, "lsan.supp")
        with open(suppressions, "w") as out:
            out.write("".join("leak:%s\n" % s for s in LEAK_SUPPRESSIONS))
        env.setdefault("LSAN_OPTIONS", "suppressions=" + suppressions)
        return env

    def preload(self, env, record, extra=()):
        """The lock check (when asked for) and the libraries extra preloaded;
        a sanitizer build's runtime must come first in the process's library
        list."""
        libraries = ([self.lock_check] if self.lock_check else []) + list(extra)
        if not libraries:
            return
        linked = subprocess.run(["ldd", self.program], capture_output=True, text=True).stdout
        for line in linked.splitlines():
            m = re.match(r"\s*(libasan\.so\S*) => (\S+)", line)
            if m:
                libraries.insert(0, m.group(2))
        env["LD_PRELOAD"] = ":".join(libraries)
        if self.lock_check:
            env["GDK_LOCK_CHECK_RECORD"] = record

    def lock_findings(self, record):
        """The findings of the lock check, one text per finding, the program's
        own frames named (function and line) by addr2line."""
        if not os.path.exists(record):
            return []
        with open(record, encoding="utf-8", errors="replace") as f:
            blocks = [b for b in re.split(r"(?m)^(?===)", f.read()) if b.strip()]
        findings = []
        for block in blocks:
            lines = block.rstrip("\n").split("\n")
            named = [lines[0]]
            for line in lines[1:]:
                m = re.match(r"\s*(\S+)\+(0x[0-9a-f]+)", line)
                if m and os.path.realpath(m.group(1)) == os.path.realpath(self.program) and shutil.which("addr2line"):
                    out = subprocess.run(["addr2line", "-C", "-f", "-i", "-e", self.program,
                                          "%#x" % (int(m.group(2), 16) - 1)], capture_output=True, text=True).stdout
                    parts = out.split("\n")
                    line = "   %s (%s)" % (parts[0], os.path.basename(parts[1]) if len(parts) > 1 else "?")
                named.append(line)
            findings.append("\n".join(named))
        return findings

    def picture_at_reboot(self, process, path):
        """Takes a picture of the screen once the receiver heard the reboot
        start (every row of the status table has its result but the last)."""
        deadline = time.monotonic() + RUN_SECONDS
        while process.poll() is None and time.monotonic() < deadline:
            for r in control("127.0.0.1", self.cloud_control, "GET", "/requests"):
                if r["method"] == "POST" and r["path"].startswith("/callback"):
                    m = json.loads(base64.b64decode(r["body_b64"]) or b"null") or {}
                    if m.get("description") == "Reboot" and m.get("status") == "starting":
                        try:
                            subprocess.run(["import", "-display", self.display, "-window", "root", path],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
                        except subprocess.TimeoutExpired:
                            sys.stderr.write("program_run: no picture of the screen: import did not end in 30 s\n")
                        return
            time.sleep(0.05)

    def where_it_waited(self, log):
        """How far a run that did not end had got, as far as it shows from
        outside the program: whether it had opened the display and its last
        log line."""
        seen = []
        if shutil.which("xlsclients"):
            try:
                clients = subprocess.run(["xlsclients", "-display", self.display], capture_output=True, text=True,
                                         stdin=subprocess.DEVNULL, timeout=5).stdout
                seen.append("the program had opened the display" if "deskra-bazaro" in clients
                            else "the program never opened the display")
            except subprocess.TimeoutExpired:
                seen.append("the X server did not answer xlsclients within 5 s")
        lines = log.splitlines()
        seen.append("its last log line: " + lines[-1] if lines else "it wrote no log line")
        return "; ".join(seen)

    def cut_when(self, process, ready, log_text):
        """Polls until ready(log text) holds or the program ended; True when
        it held while the program ran."""
        deadline = time.monotonic() + RUN_SECONDS
        while process.poll() is None and time.monotonic() < deadline:
            if ready(log_text()):
                return True
            time.sleep(0.05)
        return False

    def requested(self, method, path, answered=False):
        """Whether the cloud service got such a request (and, with answered,
        sent its reply)."""
        return any(r["method"] == method and r["path"] == path and (r.get("answered") or not answered)
                   for r in control("127.0.0.1", self.cloud_control, "GET", "/requests"))

    def heard(self, description, status):
        for r in control("127.0.0.1", self.cloud_control, "GET", "/requests"):
            if r["method"] == "POST" and r["path"] == "/callback":
                m = json.loads(base64.b64decode(r["body_b64"]) or b"null") or {}
                if m.get("description") == description and m.get("status") == status:
                    return True
        return False

    def start_is_over(self, process):
        """The start's last request answered and its progress window gone:
        the main window is the one window on the screen."""
        return self.requested("HEAD", BUNDLE_CHECK_PATH, answered=True) and \
            viewable_windows(self.display, process.pid) == 1

    def end_early(self, what, process, log_text):
        """Cuts the run short as --end-early asks; the time of the cut, or
        None when the program ended first."""
        if what in ("display-last-posts", "sigterm-last-posts", "quit-last-posts"):
            ready = lambda log: "The run has ended; it waits for " in log
        elif what == "window-closed-after-refusal":
            # The box reader writes what the box says just before it answers.
            ready = lambda log: os.path.exists(self.refusal_boxes) and os.path.getsize(self.refusal_boxes) > 0
        elif what in HELD_AT_THE_FIRST_REQUEST:
            ready = lambda log: any(r["method"] == "GET" and r["path"] == DEVICE_DESCRIPTION_PATH
                                    for r in control(self.mfp, self.mfp_control, "GET", "/requests"))
        elif what == "windows-destroyed-idle":
            ready = lambda log: self.start_is_over(process)
        elif what == "windows-destroyed-update-check":
            ready = lambda log: self.requested("HEAD", UPDATE_CHECK_PATH)
        elif what == "sigterm-stopped-job":
            ready = lambda log: self.job.stopped()
        else:
            ready = lambda log: self.heard("InstallApp", "starting")
        if not self.cut_when(process, ready, log_text):
            return None
        if what.endswith("-stderr-stalled"):
            self.stalled_stderr.stall()
            lines = log_text().count("\n")
            deadline = time.monotonic() + 30
            while process.poll() is None and time.monotonic() < deadline and log_text().count("\n") == lines:
                time.sleep(0.05)
        if what.endswith("-stderr-stalled"):
            process.send_signal(signal.SIGTERM)
            if what.startswith("second-signal"):
                deadline = time.monotonic() + 10
                while process.poll() is None and time.monotonic() < deadline and \
                        not signal_ignored(process.pid, signal.SIGTTOU):
                    time.sleep(0.01)
                # Not a wait for the program: the signal is to come a
                # second after the first one.
                time.sleep(1.0)
                process.send_signal(signal.SIGINT)
        elif what == "sighup-twice-mid-run":
            process.send_signal(signal.SIGHUP)
            time.sleep(0.001)
            process.send_signal(signal.SIGHUP)
        elif what == "sigterm-sighup-mid-run":
            process.send_signal(signal.SIGTERM)
            process.send_signal(signal.SIGHUP)
        elif what == "sigterm-stopped-job":
            os.killpg(self.job.pid, signal.SIGTERM)
            os.killpg(self.job.pid, signal.SIGCONT)
            cut = time.monotonic()
            self.job.continue_while_stopped(10)
            return cut
        elif what.startswith("sig"):
            process.send_signal(getattr(signal, what.split("-")[0].upper()))
        elif what == "two-exits-mid-run":
            try:  # without waiting: a program that has ended reads nothing
                fifo = os.open(self.exit_fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return None
            os.write(fifo, b"x")
            os.close(fifo)
        elif what.startswith("window-closed-") or what.startswith("quit-"):
            process.send_signal(signal.SIGUSR1)
        elif what.startswith("windows-destroyed-"):
            if destroy_windows(self.display, process.pid) == 0:
                return None
        else:
            xvfb = next(p for name, p in self.processes if name == "Xvfb")
            xvfb.kill()
            xvfb.wait()
        return time.monotonic()

    def log_reader(self):
        """A function giving what the program adds to bazaro.log from now on."""
        log_file = os.path.join(self.home, ".cache", "deskra-bazaro", "bazaro.log")
        start = os.path.getsize(log_file) if os.path.exists(log_file) else 0

        def run_log():
            if not os.path.exists(log_file):
                return ""
            with open(log_file, encoding="utf-8", errors="replace") as f:
                f.seek(start)
                return f.read()
        return run_log

    def run(self, label, option, end_early=None, mfp=None, closed_streams=False):
        run_log = self.log_reader()
        control("127.0.0.1", self.cloud_control, "POST", "/clear")
        password = "not-" + MFP_PASSWORD if end_early == "window-closed-after-refusal" else MFP_PASSWORD
        argv = [self.program, "--mfp", mfp or self.mfp, "--pass", password, "--email", ADMIN_EMAIL]
        if self.server_master:
            argv += ["--server-master", self.cloud_url.replace("://", "://" + self.url_credentials, 1)]
        argv += ["--callback", self.cloud_url + "/callback"] + ([option, "--exit"] if option else [])
        argv += [] if self.gui else ["--no-gui"]
        if end_early == "windows-destroyed-update-check":
            control("127.0.0.1", self.cloud_control, "POST", "/script",
                    {"method": "HEAD", "path": UPDATE_CHECK_PATH, "silent": True, "count": -1})
        if end_early in ("display-last-posts", "sigterm-last-posts", "quit-last-posts") or \
                end_early in HELD_AT_THE_FIRST_REQUEST:
            control("127.0.0.1", self.cloud_control, "POST", "/script",
                    {"method": "POST", "path": "/callback",
                     "delay": 3 if end_early in ("display-last-posts", "sigterm-last-posts") else 2, "count": -1})
        if end_early in HELD_AT_THE_FIRST_REQUEST:
            control(self.mfp, self.mfp_control, "POST", "/clear")
            control(self.mfp, self.mfp_control, "POST", "/script",
                    {"method": "GET", "path": DEVICE_DESCRIPTION_PATH, "delay": 60})
        output = os.path.join(self.tmp, "%s.out" % label.lower())
        env = self.environment()
        if end_early and (end_early.startswith("window-closed-") or end_early.startswith("quit-")):
            env["GTK_MODULES"] = os.path.join(self.build, "tests", "support", "libgtk-window-closer-module.so")
        if end_early and end_early.startswith("quit-"):
            env["GTK_WINDOW_CLOSER_WAY"] = "quit"
        if end_early == "window-closed-question-open":
            env["GTK_WINDOW_CLOSER_ANSWER"] = "none"
        if end_early == "window-closed-after-refusal":
            # The window closes only once the box over it is answered, as
            # GTK+ keeps a window under a modal box.
            self.refusal_boxes = os.path.join(self.tmp, "refusal.boxes")
            env["GTK_MODULES"] += ":" + os.path.join(self.build, "tests", "support", "libgtk-box-reader-module.so")
            env.update({"GTK_BOX_READER_FILE": self.refusal_boxes, "GTK_BOX_READER_EVERY": "1"})
        record = os.path.join(self.tmp, "%s.gdk-lock" % label.lower())
        extra = []
        if end_early == "two-exits-mid-run":
            self.exit_fifo = os.path.join(self.tmp, "exit-twice.fifo")
            os.mkfifo(self.exit_fifo, 0o600)
            env["EXIT_TWICE_FIFO"] = self.exit_fifo
            extra.append(os.path.join(self.build, "tests", "support", "libexit-twice.so"))
        self.preload(env, record, extra)
        cut = None
        after_last_step = None
        streams = None
        stalled = end_early is not None and end_early.endswith("-stderr-stalled")
        self.stalled_stderr = StalledStderr(output + ".stderr") if stalled else None
        self.job = None
        with open(output, "w") as out:
            if end_early == "sigterm-stopped-job":
                self.job = BackgroundJob(self, argv, env, out)
                process = self.job.leader
            elif closed_streams:
                process = self.start("deskra-bazaro", argv, env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, preexec_fn=close_standard_streams)
            else:
                process = self.start("deskra-bazaro", argv, env=env, stdout=out,
                                     stderr=self.stalled_stderr.write_end if stalled else out)
            if stalled:
                self.stalled_stderr.started()
            try:
                if self.gui and self.screenshot:
                    self.picture_at_reboot(process, "%s-%s.png" % (self.screenshot, label.lower()))
                if end_early:
                    cut = self.end_early(end_early, process, run_log)
                if closed_streams and self.cut_when(process, lambda log: self.heard("InstallApp", "starting"),
                                                    run_log):
                    streams = standard_streams(process.pid)
                status, after_last_step = self.wait_noting_steps(process, run_log)
            except subprocess.TimeoutExpired:
                status = "timed out after %d s: %s" % (RUN_SECONDS, self.where_it_waited(run_log()))
                if self.job:
                    self.job.kill()
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            if self.job:
                self.job.close()
        end_seconds = None if cut is None else round(time.monotonic() - cut, 1)
        if stalled:
            self.stalled_stderr.close()
        log = run_log()
        messages = []
        requests = control("127.0.0.1", self.cloud_control, "GET", "/requests")
        for r in requests:
            if r["method"] == "POST" and (r["path"] == "/callback" or r["path"].startswith("/callback/")):
                messages.append(json.loads(base64.b64decode(r["body_b64"]) or b"null"))
        mfp = control(self.mfp, self.mfp_control, "GET", "/state")
        with open(output, encoding="utf-8", errors="replace") as f:
            program_output = f.read()
        return {"label": label, "argv": argv, "exit_status": status, "messages": messages,
                "gdk_lock_findings": self.lock_findings(record) if self.lock_check else [],
                "mfp_apps": [a.get("AppID") for a in mfp.get("xws_apps", [])],
                "mfp_certificates": certificate_serials(mfp.get("browser_certificates", [])),
                "mfp_reboots": mfp.get("reboots", 0), "log": log,
                "store_configs": store_configs(mfp.get("xws_restores", [])),
                "cloud_requests": ["%s %s" % (r["method"], r["path"]) for r in requests], "output": program_output,
                "region_query_headers": [r["headers"] for r in requests if r["path"] == "/region/sites"],
                "end_seconds": end_seconds, "sanitizer_reports": sanitizer_reports(program_output),
                "standard_streams": streams, "job_continues": self.job.continues if self.job else None,
                "seconds_after_last_step": after_last_step}

    def wait_noting_steps(self, process, run_log):
        """Waits for the program's end (RUN_SECONDS at most, then
        TimeoutExpired), looking at its log every 0.2 s: gives the exit
        status and the seconds from the last step's end ("Done: " or
        "Failed: " in the log) to the program's end, None without a step."""
        deadline = time.monotonic() + RUN_SECONDS
        steps, last_step_at = 0, None
        while True:
            log = run_log()
            seen = log.count("] Done: ") + log.count("] Failed: ")
            if seen > steps:
                steps, last_step_at = seen, time.monotonic()
            try:
                status = process.wait(timeout=0.2)
                break
            except subprocess.TimeoutExpired:
                if time.monotonic() >= deadline:
                    raise
        return status, None if last_step_at is None else round(time.monotonic() - last_step_at, 1)

    # ---- starts that fail ------------------------------------------------
    def failure_run(self, label, args, gui, stop_at_box=None):
        """One start that fails: the program with args (and --no-gui unless
        gui) under the box reader; with stop_at_box it is stopped once a box
        of that title was answered."""
        run_log = self.log_reader()
        boxes_file = os.path.join(self.tmp, "%s.boxes" % label.lower().replace(" ", "-"))
        argv = [self.program] + args + ([] if gui else ["--no-gui"])
        env = self.environment()
        env.update({"GTK_MODULES": os.path.join(self.build, "tests", "support", "libgtk-box-reader-module.so"),
                    "GTK_BOX_READER_FILE": boxes_file, "GTK_BOX_READER_EVERY": "1"})
        record = os.path.join(self.tmp, "%s.gdk-lock" % label.lower().replace(" ", "-"))
        if self.lock_check:
            self.preload(env, record)

        boxes = lambda: read_boxes(boxes_file)
        output = os.path.join(self.tmp, "%s.out" % label.lower().replace(" ", "-"))
        with open(output, "w") as out:
            process = self.start("deskra-bazaro", argv, env=env, stdout=out, stderr=out)
            deadline = time.monotonic() + RUN_SECONDS
            status = None
            while status is None and time.monotonic() < deadline:
                status = process.poll()
                if status is None and stop_at_box and any(b.get("title") == stop_at_box for b in boxes()):
                    os.killpg(process.pid, signal.SIGTERM)
                    process.wait()
                    status = "stopped"
                time.sleep(0.05)
            if status is None:
                status = "timed out after %d s: %s" % (RUN_SECONDS, self.where_it_waited(run_log()))
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        with open(output, encoding="utf-8", errors="replace") as f:
            program_output = f.read()
        return {"label": label, "argv": argv, "exit_status": status, "log": run_log(), "boxes": boxes(),
                "output": program_output, "mfp": self.mfp, "bundle": self.bundle,
                "unreachable": self.unreachable, "cloud": self.cloud_url, "messages": [], "mfp_apps": [],
                "gdk_lock_findings": self.lock_findings(record) if self.lock_check else []}

    # ---- arguments that would forge a line ------------------------------
    def forged_run(self, label, args, environment=None):
        """One unattended run with args (and environment added to its
        own), its log and standard error read as the program wrote them."""
        log_file = os.path.join(self.home, ".cache", "deskra-bazaro", "bazaro.log")
        start = os.path.getsize(log_file) if os.path.exists(log_file) else 0
        name = label.lower().replace(" ", "-")
        argv = [self.program] + args + ["--debug-logging", "--install", "--exit", "--no-gui"]
        env = self.environment()
        env.update(environment or {})
        err_file = os.path.join(self.tmp, "%s.err" % name)
        with open(os.path.join(self.tmp, "%s.out" % name), "w") as out, open(err_file, "w") as err:
            process = self.start("deskra-bazaro", argv, env=env, stdout=out, stderr=err)
            try:
                status = process.wait(timeout=RUN_SECONDS)
            except subprocess.TimeoutExpired:
                status = "timed out after %d s" % RUN_SECONDS
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()

        def raw(path, offset=0):
            if not os.path.exists(path):
                return ""
            with open(path, encoding="utf-8", errors="replace", newline="") as f:
                f.seek(offset)
                return f.read()
        return {"label": label, "argv": argv, "exit_status": status, "log": raw(log_file, start),
                "stderr": raw(err_file), "output": raw(err_file), "messages": [], "mfp_apps": [],
                "gdk_lock_findings": []}

    def forged_runs(self):
        account = ["--mfp", self.mfp, "--pass", MFP_PASSWORD, "--email"]
        with open(self.site_file) as f:
            site = json.load(f)
        site["installer"]["x" + FORGED_LINE] = 1
        forged_site = os.path.join(self.tmp, "forged-site.conf")
        fd = os.open(forged_site, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as out:
            json.dump(site, out)
        store = account + [ADMIN_EMAIL, "--server-master", self.cloud_url]
        return [self.forged_run("Forged e-mail and status URL", account + [
                    ADMIN_EMAIL + FORGED_LINE, "--server-master", self.cloud_url,
                    "--callback", "http://bad status host/" + FORGED_LINE]),
                self.forged_run("Forged store URL", account + [
                    ADMIN_EMAIL, "--server-master", "https://bad_host!" + FORGED_LINE]),
                self.forged_run("Forged local store URL", store + ["--server-local", "https://bad local host" + FORGED_LINE]),
                self.forged_run("Forged site file member", store, {"DESKRA_BAZARO_SITE": forged_site}),
                self.forged_run("Forged data folder", store, {"deskra_bazaro_datadir": self.datadir + FORGED_LINE})]

    # ---- a start that recovers -------------------------------------------
    def heard_type(self, kind):
        for r in control("127.0.0.1", self.cloud_control, "GET", "/requests"):
            if r["method"] == "POST" and r["path"] == "/callback":
                m = json.loads(base64.b64decode(r["body_b64"]) or b"null") or {}
                if isinstance(m, dict) and m.get("type") == kind:
                    return True
        return False

    def idle_closes(self, count):
        """The main window closed count times with no command, each time as
        soon as the start is over, with every core kept busy by processes of
        this script's own: the record of each start (exit status, how many
        "exit" messages the status receiver got, the log)."""
        busy = [self.start("busy loop", [sys.executable, "-c", "while True: pass"], stdout=subprocess.DEVNULL)
                for _ in range(os.cpu_count() or 1)]
        closes = []
        try:
            for i in range(count):
                closes.append(self.idle_close("Close %d" % (i + 1)))
        finally:
            for process in busy:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            self.processes = [(n, p) for n, p in self.processes if p not in busy]
        return closes

    def idle_close(self, label):
        run_log = self.log_reader()
        control("127.0.0.1", self.cloud_control, "POST", "/clear")
        argv = [self.program, "--mfp", self.mfp, "--email", ADMIN_EMAIL, "--server-master", self.cloud_url,
                "--callback", self.cloud_url + "/callback"]
        env = self.environment()
        env["GTK_MODULES"] = os.path.join(self.build, "tests", "support", "libgtk-window-closer-module.so")
        output = os.path.join(self.tmp, "%s.out" % label.lower().replace(" ", "-"))
        with open(output, "w") as out:
            process = self.start("deskra-bazaro", argv, env=env, stdout=out, stderr=out)
            try:
                if self.cut_when(process, lambda log: self.start_is_over(process), run_log):
                    process.send_signal(signal.SIGUSR1)
                status = process.wait(timeout=RUN_SECONDS)
            except subprocess.TimeoutExpired:
                status = "timed out after %d s: %s" % (RUN_SECONDS, self.where_it_waited(run_log()))
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        exits = sum(1 for r in control("127.0.0.1", self.cloud_control, "GET", "/requests")
                    if r["method"] == "POST" and r["path"] == "/callback" and
                    (json.loads(base64.b64decode(r["body_b64"]) or b"null") or {}).get("type") == "exit")
        with open(output, encoding="utf-8", errors="replace") as f:
            program_output = f.read()
        return {"label": label, "exit_status": status, "exit_messages": exits, "log": run_log(),
                "output": program_output}

    def recover_run(self, bundle):
        """The start that recovers (see --recover), the bundle "stored" or
        "missing": its record."""
        run_log = self.log_reader()
        if bundle == "missing":
            with open(self.bundle, "rb") as f:
                served = base64.b64encode(f.read()).decode("ascii")
            os.remove(self.bundle)
            control("127.0.0.1", self.cloud_control, "POST", "/state", {"package_download": {"body_b64": served}})
        control("127.0.0.1", self.cloud_control, "POST", "/clear")
        control("127.0.0.1", self.cloud_control, "POST", "/script",
                {"method": "GET", "path": "/region/sites", "status": 503, "body": "unavailable", "count": 1})
        argv = [self.program, "--mfp", self.mfp, "--pass", MFP_PASSWORD, "--email", ADMIN_EMAIL,
                "--server-master", self.cloud_url, "--callback", self.cloud_url + "/callback"]
        boxes_file = os.path.join(self.tmp, "recover.boxes")
        clicks_file = os.path.join(self.tmp, "recover.clicks")
        support = os.path.join(self.build, "tests", "support")
        env = self.environment()
        env.update({"GTK_MODULES": os.path.join(support, "libgtk-box-reader-module.so") + ":" +
                    os.path.join(support, "libgtk-clicker-module.so"),
                    "GTK_BOX_READER_FILE": boxes_file, "GTK_BOX_READER_EVERY": "1",
                    "GTK_CLICKER_STEPS": "proxy,Save,installButton", "GTK_CLICKER_FILE": clicks_file})
        record = os.path.join(self.tmp, "recover.gdk-lock")
        if self.lock_check:
            self.preload(env, record)
        output = os.path.join(self.tmp, "recover.out")
        with open(output, "w") as out:
            process = self.start("deskra-bazaro", argv, env=env, stdout=out, stderr=out)
            box = lambda log: any(b.get("title") == "Network Connection Error" for b in read_boxes(boxes_file))
            if self.cut_when(process, box, run_log):
                process.send_signal(signal.SIGUSR2)
                self.cut_when(process, lambda log: self.heard_type("exit"), run_log)
            status = process.poll()
            if status is None:
                os.killpg(process.pid, signal.SIGTERM)
                process.wait()
                status = "stopped"
        clicks = []
        if os.path.exists(clicks_file):
            with open(clicks_file) as f:
                clicks = f.read().split()
        with open(output, encoding="utf-8", errors="replace") as f:
            program_output = f.read()
        messages = []
        for r in control("127.0.0.1", self.cloud_control, "GET", "/requests"):
            if r["method"] == "POST" and r["path"] == "/callback":
                messages.append(json.loads(base64.b64decode(r["body_b64"]) or b"null"))
        mfp = control(self.mfp, self.mfp_control, "GET", "/state")
        return {"label": "Recovered start, bundle " + bundle, "argv": argv,
                "bundle_stored": os.path.exists(self.bundle), "exit_status": status, "log": run_log(),
                "boxes": read_boxes(boxes_file), "clicks": clicks, "messages": messages,
                "mfp_apps": [a.get("AppID") for a in mfp.get("xws_apps", [])],
                "mfp_certificates": certificate_serials(mfp.get("browser_certificates", [])),
                "output": program_output, "sanitizer_reports": sanitizer_reports(program_output),
                "gdk_lock_findings": self.lock_findings(record) if self.lock_check else []}

    def failure_runs(self):
        # A port held for the runs and not listening: nothing answers there.
        self.held = socket.socket()
        self.held.bind(("127.0.0.1", 0))
        self.unreachable = "https://127.0.0.1:%d" % self.held.getsockname()[1]
        account = ["--pass", MFP_PASSWORD, "--email", ADMIN_EMAIL]
        runs = [self.failure_run("MFP not answering", ["--mfp", self.mfp] + account + [
            "--server-master", self.cloud_url, "--install", "--exit"], gui=False),
            self.failure_run("Store unreachable", ["--server-master", self.unreachable, "--debug-logging"], gui=True,
                             stop_at_box="Network Connection Error")]
        with open(self.bundle, "wb") as out:
            out.write(b"not a protected file")
        runs.append(self.failure_run("Damaged bundle", ["--server-master", self.cloud_url], gui=True))
        os.remove(self.bundle)
        control("127.0.0.1", self.cloud_control, "POST", "/state", {"package_download": {"status": 404}})
        runs.append(self.failure_run("No bundle", ["--server-master", self.cloud_url], gui=True))
        runs.append(self.failure_run("Store unreachable with --exit", ["--mfp", self.mfp] + account + [
            "--server-master", self.unreachable, "--install", "--exit"], gui=True))
        control("127.0.0.1", self.cloud_control, "POST", "/state", {"package_download": {}})
        runs.append(self.failure_run("Empty bundle download", ["--server-master", self.cloud_url], gui=True))
        with open(self.bundle, "wb") as out:
            out.write(b"not a protected file")
        runs.append(self.failure_run("Damaged bundle unattended", ["--mfp", self.mfp] + account + [
            "--server-master", self.cloud_url, "--install", "--exit"], gui=False))
        return runs


def read_boxes(path):
    """The boxes the box-reader module wrote to path: one dict each."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as f:
        blocks = [b for b in f.read().split("\n\n") if b.strip()]
    return [dict(line.split(": ", 1) for line in b.splitlines() if ": " in line) for b in blocks]


SANITIZER_REPORT = re.compile(r"ERROR: \w+Sanitizer|runtime error:|WARNING: \w+Sanitizer")


def sanitizer_reports(output):
    """The lines of a sanitizer's report in the program's output."""
    return [line for line in output.splitlines() if SANITIZER_REPORT.search(line)]


def store_configs(restores):
    """The JSON of lib/.conf in each archive restored to the MFP."""
    configs = []
    for restore in restores:
        try:
            with tarfile.open(fileobj=io.BytesIO(base64.b64decode(restore["archive_b64"]))) as archive:
                for member in archive.getmembers():
                    if member.isfile() and member.name.endswith("/lib/.conf"):
                        configs.append(json.loads(archive.extractfile(member).read()))
        except (tarfile.TarError, ValueError, KeyError):
            configs.append(None)
    return configs


def certificate_serials(certificates):
    """The serial numbers of the MFP's browser certificates, in its order."""
    return [ET.fromstring(c["entry"]).findtext("SerialNumber") for c in certificates]


LOG_LINE = re.compile(r"^\[[^\]]* : [^:]* : (\w+)\] (.*)$")


def log_steps(log):
    """The steps in the program's log: [label, result] in order, and the
    last "Status:" text."""
    steps, final = [], ""
    for line in log.splitlines():
        m = LOG_LINE.match(line)
        if not m:
            continue
        level, text = m.groups()
        if text.startswith("Running: "):
            steps.append([text[len("Running: "):], "running"])
        elif text.startswith("Done: ") and steps:
            steps[-1][1] = "done"
        elif text.startswith("Status: "):
            final = text[len("Status: "):]
        elif level in ("ERROR", "CRITICAL") and steps and steps[-1][1] == "running":
            steps[-1][1] = "failed: " + text
    return steps, final


def receiver_steps(messages):
    """The steps the status receiver heard of, in the order they started,
    each with its last status."""
    order, result = [], {}
    for m in messages:
        if isinstance(m, dict) and m.get("type") == "status":
            name = m.get("description", "?")
            if name not in result:
                order.append(name)
            result[name] = m.get("status", "?")
    return [(name, result[name]) for name in order]


def message_text(m):
    if not isinstance(m, dict):
        return json.dumps(m)
    text = m.get("type", "?")
    for key in ("description", "status", "cberror", "error"):
        if key in m:
            text += " " + str(m[key])
    return text


def verdict(run, want_app):
    if run["exit_status"] != 0:
        return "failed (exit status %s)" % run["exit_status"]
    if run["gdk_lock_findings"]:
        return "failed (%d GTK+ call sites without the GDK lock)" % len(run["gdk_lock_findings"])
    if (STORE_APP_ID in run["mfp_apps"]) != want_app:
        return "failed (the store application is %s the MFP)" % ("not on" if want_app else "still on")
    if not want_app and STORE_CERTIFICATE_SERIAL in run["mfp_certificates"]:
        return "failed (the store's certificate is still on the MFP)"
    return "ok"


def recover_verdict(run):
    """A start that recovers is stopped after its run, with the store
    application on the MFP."""
    if run["exit_status"] != "stopped":
        return "failed (exit status %s before the run's end)" % run["exit_status"]
    return verdict(dict(run, exit_status=0), True)


def cut_verdict(run):
    """A run cut short ends by itself soon after the cut, without a
    sanitizer's report."""
    if run["end_seconds"] is None:
        return "failed (the program ended before the cut)"
    if not isinstance(run["exit_status"], int):
        return "failed (%s)" % run["exit_status"]
    if run["sanitizer_reports"]:
        return "failed (a sanitizer's report: %s)" % run["sanitizer_reports"][0]
    if run["gdk_lock_findings"]:
        return "failed (%d GTK+ call sites without the GDK lock)" % len(run["gdk_lock_findings"])
    return "ok"


def print_table(runs):
    print()
    for run in runs:
        print("%s: %s" % (run["label"], " ".join(os.path.basename(a) if i == 0 else a
                                                   for i, a in enumerate(run["argv"]))))
        logged, final = log_steps(run["log"])
        heard = receiver_steps(run["messages"])
        rows = [(logged[i] if i < len(logged) else ["", ""]) + [" ".join(heard[i]) if i < len(heard) else ""]
                for i in range(max(len(logged), len(heard)))]
        header = ["step (bazaro.log)", "result", "status receiver"]
        widths = [max([len(header[c])] + [len(r[c]) for r in rows]) for c in range(2)]
        line = "  %-*s  %-*s  %s"
        print(line % (widths[0], header[0], widths[1], header[1], header[2]))
        print(line % (widths[0], "-" * widths[0], widths[1], "-" * widths[1], "-" * len(header[2])))
        for r in rows:
            print(line % (widths[0], r[0], widths[1], r[1], r[2]))
        if final:
            print("  final status: " + final)
        print("  messages received: " + ", ".join(message_text(m) for m in run["messages"]))
        print("  store application on the MFP afterwards: " + ("yes" if STORE_APP_ID in run["mfp_apps"] else "no"))
        print("  store certificate (serial %s) on the MFP afterwards: %s"
              % (STORE_CERTIFICATE_SERIAL, "yes" if STORE_CERTIFICATE_SERIAL in run["mfp_certificates"] else "no"))
        print("  browser certificates on the MFP afterwards: " + (", ".join(run["mfp_certificates"]) or "none"))
        for finding in run["gdk_lock_findings"]:
            print("  GDK lock: " + finding.replace("\n", "\n  "))
        print("  exit status: %s (%s)" % (run["exit_status"], run["verdict"]))
        print()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--json")
    ap.add_argument("--quiet", action="store_true")
    ap.add_argument("--gui", action="store_true", help="show the main window (no --no-gui)")
    ap.add_argument("--gdk-lock-check", action="store_true",
                    help="run the program under the GDK lock check (tests/support/gdklock)")
    ap.add_argument("--without-server-master", action="store_true",
                    help="run only the install, without --server-master (the site file's store is the master)")
    ap.add_argument("--credentials-in-urls", action="store_true",
                    help="run an install with a password in --server-master, then one with a refused MFP address "
                         "holding one")
    ap.add_argument("--silent-receiver", action="store_true",
                    help="run only the install, against a status receiver that takes every post and never answers")
    ap.add_argument("--screenshot", help="with --gui: PREFIX-install.png, PREFIX-removal.png as the reboot starts")
    ap.add_argument("--end-early", choices=["display-mid-run", "display-last-posts", "window-closed-mid-run",
                                            "window-closed-posts-held", "window-closed-question-open",
                                            "window-closed-after-refusal", "quit-posts-held", "quit-last-posts",
                                            "windows-destroyed-idle", "windows-destroyed-update-check",
                                            "windows-destroyed-mid-run", "windows-destroyed-posts-held",
                                            "sigterm-mid-run", "sigint-mid-run", "sighup-mid-run",
                                            "two-exits-mid-run", "sigterm-stderr-stalled",
                                            "second-signal-stderr-stalled", "sigterm-last-posts",
                                            "sighup-twice-mid-run", "sigterm-sighup-mid-run",
                                            "sigterm-stopped-job"],
                    help="run only the install (or the removal) and cut it short so (see above)")
    ap.add_argument("--closed-streams", action="store_true",
                    help="run only the install, started with descriptors 0, 1 and 2 closed (see above)")
    ap.add_argument("--recover", nargs="?", const="stored", choices=["stored", "missing"],
                    help="run only a start that recovers from an unreachable store, then Install (see above)")
    ap.add_argument("--idle-closes", type=int, metavar="N",
                    help="close the main window of N starts without a command, every core busy (see above)")
    ap.add_argument("--failures", action="store_true",
                    help="run the starts that fail instead (no simulated MFP, no root needed)")
    ap.add_argument("--forged-lines", action="store_true",
                    help="run starts whose arguments would forge a log line instead (no simulated MFP, no root "
                         "needed)")
    args = ap.parse_args()

    tmp = tempfile.mkdtemp(prefix="bazaro-run-")
    runner = None

    def stop(signum, frame):
        raise KeyboardInterrupt()
    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(signum, stop)
    try:
        gui = args.gui or args.recover is not None or bool(args.idle_closes) or args.end_early in ("display-last-posts", "window-closed-mid-run",
                                                                         "window-closed-posts-held",
                                                                         "window-closed-question-open",
                                                                         "window-closed-after-refusal") or \
            (args.end_early or "").startswith("windows-destroyed-") or (args.end_early or "").startswith("quit-")
        runner = Runner(args.build, tmp, gui, args.screenshot, args.gdk_lock_check,
                        server_master=not args.without_server_master)
        runner.setup(with_mfp=not (args.failures or args.forged_lines))
        if args.idle_closes:
            closes = runner.idle_closes(args.idle_closes)
            if args.json:
                with open(args.json, "w") as out:
                    json.dump({"runs": [], "closes": closes, "cloud_url": runner.cloud_url}, out, indent=1)
            failed = [c for c in closes if c["exit_status"] != 0]
            for c in failed:
                sys.stderr.write("%s ended with %s; the program's output:\n%s\n" % (c["label"], c["exit_status"],
                                                                                   c["output"][-4000:]))
            if not args.quiet:
                print("exit messages received: %s" % [c["exit_messages"] for c in closes])
            return 1 if failed else 0
        if args.failures or args.forged_lines:
            runs = runner.failure_runs() if args.failures else runner.forged_runs()
            if not args.quiet:
                for run in runs:
                    print("%s: exit status %s\n%s" % (run["label"], run["exit_status"], run["log"]))
            if args.json:
                with open(args.json, "w") as out:
                    json.dump({"runs": runs, "cloud_url": runner.cloud_url}, out, indent=1)
            unfinished = [r for r in runs if str(r["exit_status"]).startswith("timed out")]
            for r in unfinished:
                sys.stderr.write("%s %s; the program's output:\n%s\n" % (r["label"], r["exit_status"],
                                                                         r["output"][-4000:]))
            return 1 if unfinished else 0
        runs = []
        if args.credentials_in_urls:
            runner.url_credentials = STORE_URL_CREDENTIALS
            install = runner.run("Install", "--install")
            install["verdict"] = verdict(install, True)
            refused = runner.run("Refused address", "--install",
                                 mfp="http://%s%s/x" % (REFUSED_MFP_CREDENTIALS, runner.mfp))
            refused["verdict"] = "ok" if refused["exit_status"] == 1 else \
                "failed (exit status %s, not 1)" % refused["exit_status"]
            runs += [install, refused]
        elif args.recover:
            run = runner.recover_run(args.recover)
            run["verdict"] = recover_verdict(run)
            runs.append(run)
        elif args.silent_receiver:
            control("127.0.0.1", runner.cloud_control, "POST", "/script",
                    {"path": "/callback", "silent": True, "count": -1})
        if not (args.recover or args.credentials_in_urls):
            if args.end_early == "window-closed-after-refusal":
                install = runner.run("Removal", "--remove", args.end_early)
            elif args.end_early in ("windows-destroyed-idle", "windows-destroyed-update-check"):
                install = runner.run("Start", None, args.end_early)
            else:
                install = runner.run("Install", "--install", args.end_early, closed_streams=args.closed_streams)
            install["verdict"] = cut_verdict(install) if args.end_early else verdict(install, True)
            runs.append(install)
        if not (args.without_server_master or args.end_early or args.silent_receiver or args.recover or
                args.credentials_in_urls or args.closed_streams):
            # The MFP now answers on SSL only, as after a real install.
            control(runner.mfp, runner.mfp_control, "POST", "/state", {"description": description(443, True)})
            removal = runner.run("Removal", "--remove")
            removal["verdict"] = verdict(removal, False)
            runs.append(removal)
        if not args.quiet:
            print_table(runs)
        failed = [r for r in runs if r["verdict"] != "ok"]
        for r in failed:
            sys.stderr.write("%s failed; the program's output:\n%s\n" % (r["label"], r["output"][-4000:]))
            for finding in r["gdk_lock_findings"]:
                sys.stderr.write("GDK lock: %s\n" % finding)
        if args.json:
            with open(args.json, "w") as out:
                json.dump({"runs": runs, "cloud_url": runner.cloud_url}, out, indent=1)
        return 1 if failed else 0
    except (SetupError, OSError, subprocess.SubprocessError) as e:
        sys.stderr.write("program_run: %s\n" % e)
        for name in ("cloud_log", "mfp_log"):
            path = getattr(runner, name, None)
            if path and os.path.exists(path):
                with open(path, errors="replace") as f:
                    sys.stderr.write("--- %s\n%s\n" % (os.path.basename(path), f.read()[-3000:]))
        return 2
    except KeyboardInterrupt:
        return 130
    finally:
        if runner is not None:
            runner.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
