#!/usr/bin/env python3
"""Flood soak of pylonwatchd, run by hand (not a test).

Starts the daemon given on the command line with its own temporary data and
runtime directories, fills its event log to the size of one reply, then sends
a bounded flood of requests from the local machine (settings, event log, host
query, monitor open, settings writes and junk of random sizes) to
127.0.0.1:13012. Every 10,000 requests it checks that a settings request is
still answered and samples the daemon's VmRSS. Prints the samples and ends
with "N passed, N failed" for the two checks (answers kept coming, memory
stayed flat).

    service/tools/flood_soak.py build/service/service/pylonwatchd [--count 100000] [--pace MS]
"""
import argparse
import os
import random
import socket
import struct
import subprocess
import sys
import tempfile
import time

SERVICE = ("127.0.0.1", 13012)


def vm_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def request(code, payload=b""):
    data = struct.pack("<ii", code, 0) + payload
    return data + b"\0" * (1032 - len(data))


def drain(sock):
    sock.settimeout(0)
    got = 0
    while True:
        try:
            sock.recv(70000, socket.MSG_DONTWAIT)
            got += 1
        except (BlockingIOError, socket.timeout):
            return got


def answered(status_sock, sender, deadline_s=5.0):
    """Whether a settings request is answered within the deadline. The flood comes from this
    account, whose requests past its rate limit the service drops: the request is sent again
    every quarter second until one gets through."""
    drain(status_sock)
    end = time.monotonic() + deadline_s
    while time.monotonic() < end:
        sender.sendto(request(1000), SERVICE)
        status_sock.settimeout(min(0.25, max(0.01, end - time.monotonic())))
        try:
            data = status_sock.recv(70000)
        except socket.timeout:
            continue
        if len(data) == 1032 and struct.unpack("<i", data[:4])[0] == 1000:
            return True
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("daemon")
    parser.add_argument("--count", type=int, default=100000)
    parser.add_argument("--pace", type=float, default=0.0,
                        help="pause in ms after every 50 requests (0: as fast as possible)")
    args = parser.parse_args()

    home = tempfile.mkdtemp(prefix="pw-soak-home-")
    runtime = tempfile.mkdtemp(prefix="pw-soak-run-")
    scenario = os.path.join(home, "fill.scenario")
    with open(scenario, "w") as f:
        # 4,000 events in the first two seconds fill the log to one reply.
        for i in range(2000):
            f.write(f"+0.001 ac-failure\n+0.001 ac-normal\n")
    env = dict(os.environ, PYLONWATCH_HOME=home, XDG_RUNTIME_DIR=runtime)

    status_sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    status_sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    status_sock.bind(("0.0.0.0", 13995))
    query_sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    query_sock.bind(("0.0.0.0", 13997))
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)

    daemon = subprocess.Popen([args.daemon, "--scenario", scenario], env=env,
                              stderr=subprocess.DEVNULL)
    failed = []
    try:
        for _ in range(100):
            if answered(status_sock, sender, 0.1):
                break
        time.sleep(3)  # let the scenario fill the log
        drain(status_sock)
        sender.sendto(request(1020), SERVICE)
        status_sock.settimeout(5)
        log_reply = status_sock.recv(70000)
        print(f"event log reply before the flood: {len(log_reply)} bytes, "
              f"{struct.unpack('<I', log_reply[8:12])[0]} records")
        replies = 0
        rng = random.Random(1)
        settings = bytearray(280)
        samples = []
        start = time.monotonic()
        unanswered = 0
        for i in range(args.count):
            kind = i % 8
            if kind in (0, 1):
                data = request(1020)           # event log: a reply of ~65 KB
            elif kind == 2:
                data = request(1000)
            elif kind == 3:
                data = request(1)
            elif kind == 4:
                data = request(102)
            elif kind == 5:
                settings[40:44] = struct.pack("<I", i)
                data = request(1010, bytes(settings))
            else:
                data = rng.randbytes(rng.randrange(0, 1500))
            try:
                sender.sendto(data, SERVICE)
            except BlockingIOError:
                pass
            if args.pace and i % 50 == 49:
                time.sleep(args.pace / 1000)
            if i % 200 == 0:
                replies += drain(status_sock) + drain(query_sock)
            if (i + 1) % 10000 == 0:
                ok = answered(status_sock, sender)
                unanswered += not ok
                samples.append((i + 1, vm_rss_kib(daemon.pid), ok))
        elapsed = time.monotonic() - start
        print(f"{args.count} requests in {elapsed:.1f} s "
              f"({args.count / elapsed:.0f} requests/s sent), {replies} replies received "
              f"(the rest dropped by the kernel's socket buffers, as UDP may)")
        print("requests  VmRSS(KiB)  answered")
        for count, rss, ok in samples:
            print(f"{count:8d}  {rss:10d}  {'yes' if ok else 'NO'}")
        if unanswered:
            failed.append("answers")
        rss = [s[1] for s in samples]
        # Flat: after the first sample, growth under 1 MiB.
        if len(rss) >= 2 and max(rss[1:]) - rss[1 if len(rss) > 2 else 0] > 1024:
            failed.append("memory")
        daemon.terminate()
        code = daemon.wait(timeout=10)
        print(f"daemon exit code after SIGTERM: {code}")
        if code != 0:
            failed.append("clean end")
    finally:
        if daemon.poll() is None:
            daemon.kill()
            daemon.wait()
        subprocess.run(["rm", "-rf", home, runtime])
    checks = 3
    print(f"{checks - len(failed)} passed, {len(failed)} failed")
    if failed:
        print("failed: " + ", ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
