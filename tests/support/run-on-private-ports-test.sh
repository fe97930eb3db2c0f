#!/bin/sh
# Checks run-on-private-ports.sh from inside a network namespace of this test's
# own, where it holds port 13995 as a user's running pylonwatch would: the
# wrapper runs a test that binds that port in a namespace of its own, and
# without a namespace it skips the test (77), naming the busy port.
set -u
wrapper=$(dirname "$0")/run-on-private-ports.sh
python=/usr/bin/python3

if [ "${1:-}" != inside ]; then
    if ! unshare --net ip link set lo up 2>/dev/null; then
        echo "skipped: no network namespace of its own can be made here" >&2
        exit 77
    fi
    exec unshare --net sh -c 'ip link set lo up && exec sh "$0" inside' "$0"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
bind13995="import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).bind(('127.0.0.1', 13995))"

# The "user's" window. It says when it holds the port: probing for it with a
# bind of our own could take the port first and make the holder fail.
ready=$(mktemp)
$python -c "import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('0.0.0.0', 13995))
open(sys.argv[1], 'w').write('bound'); time.sleep(60)" "$ready" &
holder=$!
trap 'kill $holder 2>/dev/null; rm -f "$ready"' EXIT
for _ in $(seq 100); do
    [ -s "$ready" ] && break
    kill -0 $holder 2>/dev/null || break
    sleep 0.1
done
[ -s "$ready" ] || fail "the holder did not bind 13995"
$python -c "$bind13995" 2>/dev/null && fail "13995 is free although the holder has it"

sh "$wrapper" "13995 13012" $python -c "$bind13995" ||
    fail "in a namespace of its own the test could not bind 13995"

out=$(PW_SHARED_NETWORK=1 sh "$wrapper" "13995 13012" $python -c "$bind13995" 2>&1)
rc=$?
[ $rc -eq 77 ] || fail "busy port without a namespace: exit $rc, not 77 ($out)"
case $out in *13995*) ;; *) fail "the skip does not name port 13995: $out" ;; esac
case $out in *13012*) fail "the skip names the free port 13012: $out" ;; esac

PW_SHARED_NETWORK=1 sh "$wrapper" "13012" true || fail "free ports without a namespace: not run"
echo "ok"
