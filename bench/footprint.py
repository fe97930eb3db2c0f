#!/usr/bin/python3
"""Start-up time and memory of the status window against a bare QDialog.

Runs pylonwatch (ending after its first paint, and the desktop set-up that follows it when
there is a session bus: PYLONWATCH_EXIT_AFTER_FIRST_PAINT=1)
and bench's BareDialog (a frameless 480 x 308 QDialog that ends after its first
paint) in turn, RUNS times each, with pylonwatchd answering. For each it reports
the median wall time from exec to exit and the median peak resident set (VmHWM,
as the kernel reports it for a finished child), and the ratios to the bare dialog.
Runs by hand, never under ctest. It binds the service ports: run it in a network
namespace of its own when others use them:

    unshare --net sh -c 'ip link set lo up && bench/footprint.py [BUILD_DIR] [RUNS]'

The platform is offscreen unless QT_QPA_PLATFORM says otherwise; QT_SCALE_FACTOR
passes through (2 measures the window with its double-size artwork).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/dev")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 11
programs = {
    "pylonwatch": os.path.join(build, "app/pylonwatch"),
    "bare QDialog": os.path.join(build, "bench/BareDialog"),
}
for path in programs.values():
    if not os.access(path, os.X_OK):
        sys.exit(f"footprint.py: build {path} first")

work = tempfile.mkdtemp()
os.mkdir(os.path.join(work, "run"), 0o700)
os.mkdir(os.path.join(work, "home"))
env = dict(os.environ)
env.update(PYLONWATCH_HOME=os.path.join(work, "home"),
           XDG_RUNTIME_DIR=os.path.join(work, "run"),
           PYLONWATCH_EXIT_AFTER_FIRST_PAINT="1",
           DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent")
env.setdefault("QT_QPA_PLATFORM", "offscreen")

service = subprocess.Popen([os.path.join(build, "service/pylonwatchd")], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(0.5)
results = {name: ([], []) for name in programs}
try:
    for _ in range(runs):
        for name, path in programs.items():
            start = time.monotonic()
            child = subprocess.Popen([path], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(child.pid, 0)
            elapsed = (time.monotonic() - start) * 1000
            if status != 0:
                sys.exit(f"footprint.py: {name} ended with status {status}")
            results[name][0].append(elapsed)
            results[name][1].append(usage.ru_maxrss)  # KiB
finally:
    service.terminate()
    service.wait()
    subprocess.run(["rm", "-rf", work])

bare_ms = statistics.median(results["bare QDialog"][0])
bare_kib = statistics.median(results["bare QDialog"][1])
for name, (times, peaks) in results.items():
    ms = statistics.median(times)
    kib = statistics.median(peaks)
    print(f"{name:13} start-up {ms:7.1f} ms ({ms / bare_ms:.2f} x)   "
          f"peak RSS {kib:7.0f} KiB ({kib / bare_kib:.2f} x)")
