#!/usr/bin/python3
"""Start-up of the status window as a user's desktop starts it, against a bare QDialog.

Starts an X server (Xvfb, no window manager), a session bus of its own (a dbus-daemon that
starts no service on demand) and pylonwatchd --demo, then runs pylonwatch and bench's
BareDialog (a frameless 480 x 308 QDialog) in turn, RUNS times each, on Qt's xcb platform:

- the time from exec to the window mapped (the X server's MapNotify, watched from here), and
  the processor time the program's threads had used by then (less swayed by a busy machine);
- the resident set (VmRSS) and the proportional set (Pss) one second after exec.

It does so twice in one run: on a desktop without a tray, then with a StatusNotifierWatcher
on the bus (bench/status_notifier_watcher.py, a python3-dbusmock template). It prints the
medians and their ratios to the bare dialog; it measures, it asserts nothing. Runs by hand,
never under ctest:

    bench/desktop_startup.py [BUILD_DIR] [RUNS]       (defaults: build/rel, 6)

PW_BENCH_COMPARE=PATH adds another pylonwatch program (another build, say the one before a
change) to the same alternation, so both are measured under the same load.

Build a release tree first (cmake -B build/rel -DCMAKE_BUILD_TYPE=Release; targets pylonwatch,
BareDialog, pylonwatchd). As root it runs itself in a network namespace of its own, so the
service ports it binds are nobody else's.
"""
import os
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from bench_common import build_dir, in_own_network, root

in_own_network(__file__)

build = build_dir()
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 6
programs = {
    "pylonwatch": os.path.join(build, "app/pylonwatch"),
    "bare QDialog": os.path.join(build, "bench/BareDialog"),
}
if os.environ.get("PW_BENCH_COMPARE"):
    programs["compared"] = os.path.abspath(os.environ["PW_BENCH_COMPARE"])
service_program = os.path.join(build, "service/pylonwatchd")
for path in list(programs.values()) + [service_program]:
    if not os.access(path, os.X_OK):
        sys.exit(f"desktop_startup.py: build {path} first")

# A session bus that only routes messages: nothing installed on the machine
# is started by a call, as on a desktop whose services are all up already.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class MapWatch:
    """A bare X11 client that hears every top-level window being mapped.

    The connection setup and one ChangeWindowAttributes request, as the core
    protocol lays them out (little-endian, no authorisation: the server is
    ours and listens on its socket only)."""

    MAP_NOTIFY = 19
    CW_EVENT_MASK = 0x800
    SUBSTRUCTURE_NOTIFY = 0x80000

    def __init__(self, display):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        # The abstract socket first: it is in this network namespace only.
        try:
            self.sock.connect(f"\0/tmp/.X11-unix/X{display}")
        except OSError:
            self.sock.connect(f"/tmp/.X11-unix/X{display}")
        # byte order, unused, major 11, minor 0, no authorisation name or data
        self.sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
        head = self._read(8)
        if head[0] != 1:
            raise RuntimeError("the X server refused the connection")
        extra = self._read(struct.unpack_from("<H", head, 6)[0] * 4)
        vendor_length = struct.unpack_from("<H", extra, 16)[0]
        formats = extra[21]
        screen = 32 + (vendor_length + 3) // 4 * 4 + 8 * formats
        self.root = struct.unpack_from("<I", extra, screen)[0]
        self.sock.sendall(struct.pack("<BxHIII", 2, 4, self.root, self.CW_EVENT_MASK,
                                      self.SUBSTRUCTURE_NOTIFY))
        self.pending = b""

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise RuntimeError("the X server closed the connection")
            data += chunk
        return data

    def wait_for_map(self, timeout):
        """The monotonic time at which the next top-level window was mapped."""
        deadline = time.monotonic() + timeout
        while True:
            while len(self.pending) >= 32:
                event, self.pending = self.pending[:32], self.pending[32:]
                if event[0] & 0x7F == self.MAP_NOTIFY:
                    return time.monotonic()
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                return None
            self.pending += self.sock.recv(4096)

    def drain(self):
        while select.select([self.sock], [], [], 0)[0]:
            self.pending = b""
            if not self.sock.recv(4096):
                break
        self.pending = b""


def cpu_ms(pid):
    """The processor time of the process's live threads, from the scheduler's
    own count (nanoseconds, unlike the clock ticks of /proc/PID/stat)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
                total += int(schedstat.read().split()[0])
        except OSError:
            pass
    return total / 1e6


def memory_kib(pid):
    rss = pss = 0
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                pss = int(line.split()[1])
    return rss, pss


def measure(path, env, watch):
    watch.drain()
    start = time.monotonic()
    child = subprocess.Popen([path], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        mapped = watch.wait_for_map(20)
        if mapped is None:
            sys.exit(f"desktop_startup.py: {path} mapped no window")
        cpu = cpu_ms(child.pid)
        time.sleep(max(0.0, start + 1.0 - time.monotonic()))
        rss, pss = memory_kib(child.pid)
    finally:
        child.send_signal(signal.SIGTERM)
        child.wait()
    return (mapped - start) * 1000, cpu, rss, pss


def start_helper(args, env, **kwargs):
    return subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, **kwargs)


def main():
    work = tempfile.mkdtemp(prefix="pw-startup-")
    helpers = []
    try:
        run_dir = os.path.join(work, "run")
        os.mkdir(run_dir, 0o700)
        os.mkdir(os.path.join(work, "home"))
        bus_dir = os.path.join(work, "bus")
        os.mkdir(bus_dir)
        with open(os.path.join(work, "bus.conf"), "w") as conf:
            conf.write(BUS_CONFIG.format(dir=bus_dir))

        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("DBUS_", "QT_", "XDG_", "PYLONWATCH_", "DISPLAY",
                                    "WAYLAND_"))}
        env.update(PYLONWATCH_HOME=os.path.join(work, "home"), XDG_RUNTIME_DIR=run_dir,
                   QT_QPA_PLATFORM="xcb",
                   DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/system_bus_socket")

        read_end, write_end = os.pipe()
        xvfb = start_helper(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                             "-screen", "0", "1024x768x24"], env,
                            pass_fds=[write_end], stderr=subprocess.DEVNULL)
        helpers.append(xvfb)
        os.close(write_end)
        # The number and its newline may come in two writes; the server
        # ends when it cannot write the second.
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(read_end, 32)
            if not chunk:
                sys.exit("desktop_startup.py: Xvfb did not start")
            display += chunk
        display = display.decode().strip()
        os.close(read_end)
        env["DISPLAY"] = f":{display}"

        bus = start_helper(["dbus-daemon", f"--config-file={work}/bus.conf", "--nofork",
                            "--print-address=1"], env, stdout=subprocess.PIPE)
        helpers.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()

        helpers.append(start_helper([service_program, "--demo"], env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        watch = MapWatch(display)
        time.sleep(0.5)

        desktops = [("no tray", None),
                    ("with a StatusNotifierWatcher",
                     ["/usr/bin/python3", "-m", "dbusmock", "--template",
                      os.path.join(root, "bench/status_notifier_watcher.py")])]
        for desktop, watcher in desktops:
            if watcher:
                helpers.append(start_helper(watcher, env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL))
                wait_for_name(env, "org.kde.StatusNotifierWatcher")
            results = {name: ([], [], [], []) for name in programs}
            for run in range(runs):
                # Alternating, and each second round the other one first.
                order = list(programs.items())
                if run % 2:
                    order.reverse()
                for name, path in order:
                    for column, value in zip(results[name], measure(path, env, watch)):
                        column.append(value)
            report(desktop, results)
    finally:
        for helper in reversed(helpers):
            helper.terminate()
            helper.wait()
        shutil.rmtree(work, ignore_errors=True)


def wait_for_name(env, name):
    for _ in range(100):
        owner = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            env=env, capture_output=True, text=True)
        if "boolean true" in owner.stdout:
            return
        time.sleep(0.1)
    sys.exit(f"desktop_startup.py: nobody took {name}")


def report(desktop, results):
    print(f"{desktop}, medians of {runs}:")
    bare = [statistics.median(column) for column in results["bare QDialog"]]
    for name, columns in results.items():
        ms, cpu, rss, pss = (statistics.median(column) for column in columns)
        print(f"  {name:13} mapped {ms:6.1f} ms ({ms / bare[0]:.2f} x)   "
              f"CPU to map {cpu:5.1f} ms ({cpu / bare[1]:.2f} x)   "
              f"RSS at 1 s {rss / 1024:5.1f} MB ({rss / bare[2]:.2f} x)   "
              f"PSS {pss / 1024:5.1f} MB ({pss / bare[3]:.2f} x)")
    print("  runs (ms):", " ".join(f"{v:.0f}" for v in results["pylonwatch"][0]),
          "|", " ".join(f"{v:.0f}" for v in results["bare QDialog"][0]))


main()
