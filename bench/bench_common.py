"""What the desktop benchmarks share: a network of their own and the build tree to measure."""
import os
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def in_own_network(script):
    """As root, runs the script again in a network namespace of its own (loopback up), so the
    service ports it binds are nobody else's; returns only where that is done or not needed."""
    if os.geteuid() == 0 and os.environ.get("PW_BENCH_NETNS") != "1":
        os.environ["PW_BENCH_NETNS"] = "1"
        os.execvp("unshare", ["unshare", "--net", "sh", "-c",
                              'ip link set lo up && exec "$0" "$@"', sys.executable,
                              os.path.abspath(script)] + sys.argv[1:])


def build_dir():
    """The build tree named first on the command line, else build/rel."""
    return sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/rel")
