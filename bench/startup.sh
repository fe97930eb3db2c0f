#!/usr/bin/env bash
# Start-up time of the status window: the whole pylonwatch process, from exec
# to the end of its first painted frame, with a service answering. Runs by
# hand, never under ctest.
#
#   bench/startup.sh [BUILD_DIR] [RUNS]     (defaults: build/dev, 11)
#
# The window ends itself right after its first paint (and the desktop set-up
# that follows it when there is a session bus) when started with
# PYLONWATCH_EXIT_AFTER_FIRST_PAINT=1. The service is pylonwatchd when it is
# built, else a small UDP responder. The platform is offscreen unless
# QT_QPA_PLATFORM says otherwise (e.g. run under xvfb-run with xcb).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
runs=${2:-11}
program=$build/app/pylonwatch
[[ -x $program ]] || { echo "startup.sh: build $program first" >&2; exit 1; }

work=$(mktemp -d)
mkdir -m 0700 "$work/run"
export PYLONWATCH_HOME=$work/home XDG_RUNTIME_DIR=$work/run
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
mkdir -p "$PYLONWATCH_HOME"

if [[ -x $build/service/pylonwatchd ]]; then
    # The demo scenario: a start-up measure must not wait on a real upsd.
    "$build/service/pylonwatchd" --demo 2>/dev/null &
else
    python3 - <<'PY' &
import socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 13012))
record = bytes(24) + bytes([127, 0, 0, 1]) + bytes(252)
while True:
    data, _ = s.recvfrom(2048)
    if len(data) >= 4 and struct.unpack("<i", data[:4])[0] == 1000:
        s.sendto(struct.pack("<ii", 1000, 0) + record, ("127.0.0.1", 13995))
PY
fi
service=$!
trap 'kill $service 2>/dev/null; wait $service 2>/dev/null; rm -rf "$work"' EXIT
sleep 0.5

times=()
for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    PYLONWATCH_EXIT_AFTER_FIRST_PAINT=1 "$program" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(printf '%s\n' "$sorted" | sed -n "$(((runs + 1) / 2))p")
echo "runs (ms): $(printf '%s ' "${times[@]}")"
echo "median start-up to first paint: ${median} ms"
