#!/usr/bin/env bash
# Screenshots of the status window showing what a real UPS says: a real upsd
# with a dummy-ups driver (Debian's nut-server), the real pylonwatchd with
# --dry-run, and the window in each skin and state under a virtual display,
# all in a network namespace of their own. Run by hand, as root, after a
# build; writes docs/screenshots/figures-<skin>-<state>.png.
#
#   scripts/ups-screenshots.sh [BUILD_DIR]   (default build/dev)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$(realpath -m "${1:-build/dev}")
[[ -x $build/app/pylonwatch && -x $build/service/pylonwatchd ]] ||
    { echo "ups-screenshots.sh: build pylonwatch and pylonwatchd in $build first" >&2; exit 1; }
[[ -x /lib/nut/upsd ]] || { echo "ups-screenshots.sh: needs nut-server" >&2; exit 1; }

if [[ ${PW_IN_NAMESPACE:-} != 1 ]]; then
    exec unshare --net env PW_IN_NAMESPACE=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
ip link set lo up

work=$(mktemp -d)
chmod 755 "$work"
mkdir -m 0700 "$work/run" "$work/home"
printf '[ups1]\n\tdriver = dummy-ups\n\tport = ups1.dev\n\tpollinterval = 1\n' >"$work/ups.conf"
printf 'LISTEN 127.0.0.1 3493\n' >"$work/upsd.conf"
printf '[admin]\n\tpassword = x\n' >"$work/upsd.users"
chmod 600 "$work/upsd.users"
stamp=$(date +%s)
# The UPS as it is now: its status words, then its figures.
dev() {
    stamp=$((stamp + 1))
    {
        printf 'ups.status: %s\n' "$1"
        printf 'ups.mfr: Pylon Labs\nups.model: Test UPS 1500\n'
        printf 'battery.charge: %s\nbattery.runtime: %s\nups.load: %s\n' "$2" "$3" "$4"
        printf 'input.voltage: 229.0\noutput.voltage: 230.0\nbattery.voltage: 13.6\n'
    } >"$work/ups1.dev.new"
    chown nobody "$work/ups1.dev.new"
    touch -d "@$stamp" "$work/ups1.dev.new"
    mv "$work/ups1.dev.new" "$work/ups1.dev"
}
dev "OL CHRG" 73 1290 31
chown nobody "$work/ups.conf" "$work/upsd.conf" "$work/upsd.users" "$work"
export NUT_CONFPATH=$work NUT_STATEPATH=$work NUT_ALTPIDPATH=$work
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
/lib/nut/dummy-ups -a ups1 -F -u nobody >"$work/driver.log" 2>&1 & pids+=($!)
sleep 1
upsd_start() { /lib/nut/upsd -F -u nobody >>"$work/upsd.log" 2>&1 & upsd=$!; pids+=($upsd); }
upsd_start
sleep 1

export PYLONWATCH_HOME=$work/home XDG_RUNTIME_DIR=$work/run
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/pylonwatch-shots
"$build/service/pylonwatchd" --nut ups1@127.0.0.1:3493 --nut-poll 1 --dry-run \
    2>"$work/daemon.log" & pids+=($!)
sleep 2

mkdir -p "$top/docs/screenshots"
shoot() {  # skin state
    sleep 3
    local id X Y WIDTH HEIGHT
    id=$(xdotool search --onlyvisible --name '^Pylonwatch$' | head -1)
    eval "$(xdotool getwindowgeometry --shell "$id")"
    import -window root "$work/root.png"
    convert "$work/root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage \
        "$top/docs/screenshots/figures-$1-$2.png"
    echo "ups-screenshots.sh: figures-$1-$2.png"
}
for skin in normal large-fonts low-colour; do
    dev "OL CHRG" 73 1290 31
    sleep 3  # the driver and the daemon read it before the window opens
    PYLONWATCH_SKIN=$skin "$build/app/pylonwatch" 2>>"$work/window.log" & window=$!
    shoot "$skin" online
    if [[ $skin == normal ]]; then
        dev "OB DISCHRG" 72 1262 31
        shoot "$skin" on-battery
        dev "OL CHRG RB" 72 1290 31
        shoot "$skin" replace-battery
        dev "OL OVER" 72 1290 118
        shoot "$skin" overload
    fi
    kill "$upsd"
    shoot "$skin" lost
    kill "$window"
    wait "$window" 2>/dev/null || true
    # The next window finds the UPS on line again, the daemon connected.
    upsd_start
    sleep 5
done
