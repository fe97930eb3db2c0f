#!/usr/bin/python3
"""The system service under a 10 s flood of event-log requests from another account.

Starts pylonwatchd as the system service (--system, its directories in a temporary folder,
--dry-run) playing a scenario that fills its event log to the largest answer (one datagram),
then, for FLOOD_SECONDS, a process of the account nobody sends it 1032-byte event-log requests
from one socket as fast as it can. Meanwhile an allowed account (root, this process) asks for
the settings every half second (1032-byte requests, as the window sends them) from a socket
of its own, kept open, and reads the answers on 127.0.0.1:13995. It prints:

- how many of the allowed account's settings requests were answered, and how fast (median,
  slowest), during the flood and before it;
- how many requests the flood sent, how many event-log answers arrived on the status port,
  and how many datagrams the kernel dropped on the service port and on the status port;
- the service's processor time during the flood, as a share of one processor.

It measures, it asserts nothing; it runs by hand, never under ctest:

    bench/request_flood.py [BUILD_DIR]     (default: build/rel; target pylonwatchd)

PW_FLOOD_PROCESSES=N floods from N processes of nobody at once (default 1).

It needs root (the flood runs as nobody) and runs itself in a network namespace of its own.
"""
import os
import pwd
import select
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from bench_common import build_dir, in_own_network

if os.geteuid() != 0:
    sys.exit("request_flood.py: needs root (the flood comes from the account nobody)")
in_own_network(__file__)

build = build_dir()
service_program = os.path.join(build, "service/pylonwatchd")
if not os.access(service_program, os.X_OK):
    sys.exit(f"request_flood.py: build {service_program} first")

FLOOD_SECONDS = 10.0
FLOOD_PROCESSES = int(os.environ.get("PW_FLOOD_PROCESSES", "1"))
ASK_EVERY = 0.5
SERVICE = ("127.0.0.1", 13012)
STATUS_PORT = 13995
GET_SETTINGS, GET_EVENT_LOG = 1000, 1020


def request(code, padding=0):
    return struct.pack("<ii", code, 0) + bytes(padding)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def udp_drops(port):
    """Datagrams the kernel dropped on the sockets bound to 127.0.0.1:port."""
    local = f"0100007F:{port:04X}"
    drops = 0
    with open("/proc/net/udp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1] == local:
                drops += int(fields[-1])
    return drops


def flood(seconds, uid, gid):
    """A child of the account nobody that sends event-log requests from one socket."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        os.setgid(gid)
        os.setuid(uid)
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        payload = request(GET_EVENT_LOG, 1024)
        sent = 0
        end = time.monotonic() + seconds
        while True:
            for _ in range(256):
                try:
                    s.sendto(payload, SERVICE)
                    sent += 1
                except OSError:
                    pass
            if time.monotonic() >= end:
                break
        os.write(write_end, str(sent).encode())
        os._exit(0)
    os.close(write_end)
    return pid, read_end


def ask_settings(status, asker, seconds):
    """Asks for the settings every ASK_EVERY s; returns the answer times (None: no answer)
    and how many event-log answers came in meanwhile."""
    times = []
    logs = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        asked = time.monotonic()
        asker.sendto(request(GET_SETTINGS, 1024), SERVICE)
        answered = None
        deadline = asked + ASK_EVERY
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            if not select.select([status], [], [], left)[0]:
                continue
            while True:
                try:
                    data = status.recv(70000, socket.MSG_DONTWAIT)
                except BlockingIOError:
                    break
                code = struct.unpack_from("<i", data)[0] if len(data) >= 4 else 0
                if code == GET_SETTINGS and answered is None:
                    answered = time.monotonic() - asked
                elif code == GET_EVENT_LOG:
                    logs += 1
        times.append(answered)
    return times, logs


def summary(times):
    got = [t for t in times if t is not None]
    text = f"{len(got)} of {len(times)} answered"
    if got:
        text += (f", median {statistics.median(got) * 1000:.1f} ms,"
                 f" slowest {max(got) * 1000:.1f} ms")
    return text


def main():
    nobody = pwd.getpwnam("nobody")
    with tempfile.TemporaryDirectory(prefix="pw-request-flood.") as work:
        os.chmod(work, 0o755)
        dirs = {name: os.path.join(work, name) for name in ("state", "run", "etc", "home")}
        for path in dirs.values():
            os.mkdir(path, 0o755)
        os.chmod(dirs["run"], 0o750)
        scenario = os.path.join(work, "full-log.scenario")
        with open(scenario, "w") as f:
            f.write("0 connect\n" + "0 ac-failure\n0 ac-normal\n" * 1500)
        env = dict(os.environ, PYLONWATCH_SYSTEM_STATE_DIR=dirs["state"],
                   PYLONWATCH_SYSTEM_RUNTIME_DIR=dirs["run"],
                   PYLONWATCH_SYSTEM_CONFIG_DIR=dirs["etc"], PYLONWATCH_HOME=dirs["home"],
                   XDG_RUNTIME_DIR=dirs["run"],
                   DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/bus")
        log = open(os.path.join(work, "service.log"), "w")
        service = subprocess.Popen([service_program, "--system", "--dry-run", "--scenario",
                                    scenario], env=env, stderr=log)
        status = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        status.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        status.bind(("127.0.0.1", STATUS_PORT))
        asker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        asker.bind(("127.0.0.1", 0))
        try:
            time.sleep(2.0)  # the scenario's 3000 steps written, the log full
            before, _ = ask_settings(status, asker, 3.0)
            asker.sendto(request(GET_EVENT_LOG), SERVICE)
            time.sleep(0.3)
            size = 0
            while select.select([status], [], [], 0)[0]:
                data = status.recv(70000)
                if struct.unpack_from("<i", data)[0] == GET_EVENT_LOG:
                    size = len(data)
            drops_before = udp_drops(SERVICE[1]), udp_drops(STATUS_PORT)
            cpu_before = cpu_seconds(service.pid)
            started = time.monotonic()
            floods = [flood(FLOOD_SECONDS, nobody.pw_uid, nobody.pw_gid)
                      for _ in range(FLOOD_PROCESSES)]
            during, flood_answers = ask_settings(status, asker, FLOOD_SECONDS)
            for child, _ in floods:
                os.waitpid(child, 0)
            flood_time = time.monotonic() - started
            cpu_during = cpu_seconds(service.pid) - cpu_before
            sent = sum(int(os.read(result, 64) or b"0") for _, result in floods)
            drops = (udp_drops(SERVICE[1]) - drops_before[0],
                     udp_drops(STATUS_PORT) - drops_before[1])
            after, _ = ask_settings(status, asker, 2.0)
        finally:
            service.terminate()
            service.wait()
            log.close()

    print(f"event-log answer: {size} bytes")
    print(f"settings before the flood: {summary(before)}")
    print(f"settings during the flood: {summary(during)}")
    print(f"settings after the flood:  {summary(after)}")
    print(f"flood: {sent} requests in {flood_time:.1f} s ({sent / flood_time:,.0f}/s) from"
          f" {FLOOD_PROCESSES} process(es) of nobody, {flood_answers} event-log answers on the status port;"
          f" the kernel dropped {drops[0]}"
          f" datagrams on the service port and {drops[1]} on the status port")
    print(f"service processor time during the flood: {cpu_during:.2f} s"
          f" ({cpu_during / flood_time * 100:.0f} % of one processor)")


main()
