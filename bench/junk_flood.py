#!/usr/bin/python3
"""The status window under a 60 s junk flood on its notice port, against the same run unflooded.

Starts an X server (Xvfb), pylonwatchd playing a scenario whose UPS changes state while the
flood runs (AC failure, battery low, UPS lost and back, AC back; the last change 15 s before
the flood ends), and pylonwatch. From 5 s to 65 s after the service starts, local processes
send junk to 127.0.0.1:13995 as fast as they can: datagrams of random bytes and random
lengths (1 to 600) from this account, none of them a notice (half start with codes the window
does not know), and, when run as root, the same from the account nobody with half of them
starting with real notice codes (close the window, event, countdown, connection). Then it prints:

- the window's resident set before the flood, at its end, and 2 s and 10 s after it;
- the window's processor time during the flood and after it (how long the backlog lasted);
- for each lamp and text of the window, whether the picture 2 s after the flood's end is the
  one that an unflooded run of the same scenario shows at the same moment (the event list is
  left out: the flooded window says there that notices were lost).

It measures, it asserts nothing; it runs by hand, never under ctest:

    bench/junk_flood.py [BUILD_DIR]        (default: build/rel; targets pylonwatch, pylonwatchd)

PW_FLOOD_SHOT=FILE.png also keeps the flooded window's picture, to look at.

As root it runs itself in a network namespace of its own.
"""
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

from bench_common import build_dir, in_own_network

in_own_network(__file__)

build = build_dir()
window_program = os.path.join(build, "app/pylonwatch")
service_program = os.path.join(build, "service/pylonwatchd")
for path in (window_program, service_program):
    if not os.access(path, os.X_OK):
        sys.exit(f"junk_flood.py: build {path} first")
for tool in ("Xvfb", "xwininfo", "import"):
    if shutil.which(tool) is None:
        sys.exit(f"junk_flood.py: needs {tool} (xvfb, x11-utils, imagemagick)")

FLOOD_START, FLOOD_SECONDS = 5.0, 60.0
SCENARIO = """0 connect
10 ac-failure
20 battery-low
30 ups-lost
40 ups-recovered
50 ac-normal
"""
# The status window's parts in the normal skin (x, y, width, height); the event list is left out.
REGIONS = {
    "connection lamp": (316, 68, 84, 40),
    "AC lamp": (240, 112, 77, 67),
    "battery lamp": (148, 168, 68, 68),
    "countdown lamp": (126, 242, 79, 69),
    "host text": (326, 104, 144, 32),
    "AC text": (322, 144, 142, 24),
    "battery text": (238, 182, 168, 24),
    "countdown text": (128, 228, 72, 22),
}

FLOODER = r"""
import os, random, socket, struct, sys, time
end = time.time() + float(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
rnd = random.Random(1)
# The user's own junk starts with no notice code; another account's with real ones
# (close, event, countdown, connection), which only the sender check stops.
codes = [0, 3, 9, 10, 11, 12, -1, 100] if sys.argv[2] == "own" else [4, 5, 7, 8]
junk = []
for i in range(4096):
    body = rnd.randbytes(rnd.randint(1, 600))
    if i % 2 == 0 and len(body) >= 4:
        body = struct.pack("<i", rnd.choice(codes)) + body[4:]
    elif len(body) >= 4 and struct.unpack("<i", body[:4])[0] in (4, 5, 6, 7, 8, 1000, 1020):
        body = b"\xff" + body[1:]
    junk.append(body)
sent = 0
while time.time() < end:
    for body in junk[:256]:
        try:
            s.sendto(body, ("127.0.0.1", 13995))
        except OSError:
            pass
    junk = junk[256:] + junk[:256]
    sent += 256
print(sent)
"""


def window_id(display):
    out = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        if '"Pylonwatch"' in line and "480x308" in line:
            return line.split()[0]
    return None


def grab(display, wid):
    out = subprocess.run(["import", "-window", wid, "-depth", "8", "rgb:-"],
                         env=dict(os.environ, DISPLAY=display), capture_output=True).stdout
    return out if len(out) == 480 * 308 * 3 else None


def region(picture, box):
    x, y, w, h = box
    return b"".join(picture[((y + r) * 480 + x) * 3:((y + r) * 480 + x + w) * 3] for r in range(h))


def vm(pid):
    with open(f"/proc/{pid}/status") as f:
        rss = [int(l.split()[1]) / 1024 for l in f if l.startswith("VmRSS")]
    if not rss:  # ended
        return float("nan"), float("nan")
    rss = rss[0]
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return rss, (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run(flooded, work, number):
    display = f":{90 + number}"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stderr=subprocess.DEVNULL)
    home = os.path.join(work, f"run{number}")
    os.makedirs(home, mode=0o700)
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", PYLONWATCH_HOME=home,
               XDG_RUNTIME_DIR=home, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent",
               DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent")
    scenario = os.path.join(home, "flood.scenario")
    with open(scenario, "w") as f:
        f.write(SCENARIO)
    time.sleep(0.5)
    start = time.monotonic()
    service = subprocess.Popen([service_program, "--dry-run", "--scenario", scenario], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = subprocess.Popen([window_program], env=env, stderr=open(os.path.join(home, "err"), "w"))
    wid = None
    while wid is None and time.monotonic() - start < 10:
        time.sleep(0.2)
        wid = window_id(display)
    result = {}
    try:
        time.sleep(max(0, start + FLOOD_START - 0.5 - time.monotonic()))
        result["before"] = vm(window.pid)
        flooders = []
        if flooded:
            seconds = str(FLOOD_SECONDS)
            flooders.append(subprocess.Popen([sys.executable, "-c", FLOODER, seconds, "own"],
                                             stdout=subprocess.PIPE, text=True))
            if os.geteuid() == 0:
                nobody = pwd.getpwnam("nobody")
                flooders.append(subprocess.Popen(
                    [sys.executable, "-c", FLOODER, seconds, "other"], stdout=subprocess.PIPE,
                    text=True, user=nobody.pw_uid, group=nobody.pw_gid, cwd="/"))
        time.sleep(max(0, start + FLOOD_START + FLOOD_SECONDS - time.monotonic()))
        print("  flood over", flush=True)
        result["sent"] = sum(int(p.communicate()[0] or 0) for p in flooders)
        result["end"] = vm(window.pid)
        time.sleep(max(0, start + FLOOD_START + FLOOD_SECONDS + 2 - time.monotonic()))
        result["picture"] = grab(display, wid) if wid else None
        result["2 s after"] = vm(window.pid)
        time.sleep(8)
        result["10 s after"] = vm(window.pid)
        result["alive"] = window.poll() is None or f"no, exit status {window.returncode}"
        print("  measured", flush=True)
    finally:
        window.terminate()
        service.terminate()
        window.wait()
        service.wait()
        xvfb.terminate()
        xvfb.wait()
    with open(os.path.join(home, "err")) as f:
        result["stderr"] = f.read().strip()
    return result


def main():
    work = tempfile.mkdtemp(prefix="pw-flood-")
    os.chmod(work, 0o755)
    try:
        print("unflooded run ...", flush=True)
        quiet = run(False, work, 1)
        print("flooded run ...", flush=True)
        loud = run(True, work, 2)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"junk datagrams sent in {FLOOD_SECONDS:.0f} s: {loud['sent']}")
    for name, result in (("unflooded", quiet), ("flooded", loud)):
        b, e, a2, a10 = (result[k] for k in ("before", "end", "2 s after", "10 s after"))
        print(f"{name:9}  RSS before {b[0]:.1f} MB, at the end {e[0]:.1f}, 2 s after {a2[0]:.1f}, "
              f"10 s after {a10[0]:.1f};  CPU during {e[1] - b[1]:.1f} s, in the 10 s after "
              f"{a10[1] - e[1]:.2f} s;  running: {result['alive']}")
    if quiet["picture"] is None or loud["picture"] is None:
        print("the window could not be captured")
        return
    if os.environ.get("PW_FLOOD_SHOT"):
        # The flooded window 2 s after the flood, as a PNG to look at.
        subprocess.run(["convert", "-size", "480x308", "-depth", "8", "rgb:-",
                        os.environ["PW_FLOOD_SHOT"]], input=loud["picture"])
    for name, box in REGIONS.items():
        same = region(quiet["picture"], box) == region(loud["picture"], box)
        print(f"  2 s after the flood, {name:15} {'as unflooded' if same else 'DIFFERS'}")
    print("window's stderr (flooded):", loud["stderr"] or "(nothing)")


main()
