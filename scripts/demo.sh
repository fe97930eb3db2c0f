#!/usr/bin/env bash
# The demo: builds Pylonwatch, starts the stand-in service pylonwatchd with its
# built-in demo scenario, then the status window. Closing the window stops the
# service. Installs what is missing first (scripts/install-deps.sh).
#
#   scripts/demo.sh
#   PYLONWATCH_HOME=/some/dir scripts/demo.sh     # keep the service's files elsewhere
#   PYLONWATCH_SKIN=low-colour scripts/demo.sh    # or normal, large-fonts
#   PYLONWATCH_BUILD_DIR=build/mine scripts/demo.sh  # build elsewhere than build/dev
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "demo.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "The status window needs one. Run the demo under a virtual display:" >&2
    echo "    scripts/install-deps.sh   # as root, once: installs xvfb among others" >&2
    echo "    xvfb-run -a -s \"-screen 0 1024x768x24\" scripts/demo.sh" >&2
    exit 1
fi

scripts/install-deps.sh

build=$(realpath -m "${PYLONWATCH_BUILD_DIR:-$top/build/dev}")
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target pylonwatch pylonwatchd -j"$(nproc)"

# The service's settings, event log and CLOSEAPP.INI live here.
export PYLONWATCH_HOME=${PYLONWATCH_HOME:-$top/build/demo-home}
mkdir -p "$PYLONWATCH_HOME"

# --demo implies --dry-run; it is spelled out because the demo's countdowns
# reach zero again and again and must never power this machine off.
"$build/service/pylonwatchd" --demo --dry-run &
daemon=$!
stop_daemon() {
    if kill -0 "$daemon" 2>/dev/null; then
        kill -TERM "$daemon" 2>/dev/null || true
        wait "$daemon" 2>/dev/null || true
    fi
}
trap stop_daemon EXIT INT TERM

# Give the service a moment to bind its port, so the window's first
# settings request finds it.
for _ in $(seq 50); do
    if ss -Hlun 'sport = :13012' 2>/dev/null | grep -q .; then
        break
    fi
    if ! kill -0 "$daemon" 2>/dev/null; then
        echo "demo.sh: pylonwatchd did not start (is another service on port 13012?)" >&2
        exit 1
    fi
    sleep 0.1
done

echo "demo.sh: the status window is open; close it to end the demo."
status=0
"$build/app/pylonwatch" || status=$?
exit "$status"
