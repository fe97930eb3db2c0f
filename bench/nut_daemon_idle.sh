#!/usr/bin/env bash
# pylonwatchd watching a steady UPS through a real upsd (dummy-ups): the
# daemon's CPU per poll cycle, its wake-ups per second and its resident
# memory, measured from /proc over a stretch of polls. Runs by hand, as root
# (upsd drops to "nobody"), inside a network namespace of its own; never
# under ctest.
#
#   bench/nut_daemon_idle.sh [BUILD_DIR] [SECONDS] [POLL]   (defaults: build/dev, 60, 2)
#
# PW_BENCH_HISTORY=FILE starts the daemon with FILE as the history in its
# data directory (bench/history_service_cost.sh gives it 30 days).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
seconds=${2:-60}
poll=${3:-2}
daemon=$PWD/$build/service/pylonwatchd
[[ -x $daemon ]] || { echo "nut_daemon_idle.sh: build $daemon first" >&2; exit 1; }
[[ -x /lib/nut/upsd ]] || { echo "nut_daemon_idle.sh: needs nut-server" >&2; exit 1; }

if [[ ${PW_IN_NAMESPACE:-} != 1 ]]; then
    exec unshare --net env PW_IN_NAMESPACE=1 "$0" "$@"
fi
ip link set lo up

work=$(mktemp -d)
chmod 755 "$work"
mkdir -m 0700 "$work/run" "$work/home"
cat >"$work/ups.conf" <<CONF
[ups1]
	driver = dummy-ups
	port = ups1.dev
CONF
printf 'LISTEN 127.0.0.1 3493\n' >"$work/upsd.conf"
printf '[admin]\n\tpassword = x\n' >"$work/upsd.users"
chmod 600 "$work/upsd.users"
printf 'ups.status: OL\nbattery.charge: 100\nbattery.runtime: 1800\n' >"$work/ups1.dev"
# upsd and the driver run as nobody; the daemon's folders stay root's own.
chown nobody "$work/ups.conf" "$work/upsd.conf" "$work/upsd.users" "$work/ups1.dev" "$work"
export NUT_CONFPATH=$work NUT_STATEPATH=$work NUT_ALTPIDPATH=$work
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
/lib/nut/dummy-ups -a ups1 -F -u nobody >"$work/driver.log" 2>&1 & pids+=($!)
sleep 1
/lib/nut/upsd -F -u nobody >"$work/upsd.log" 2>&1 & pids+=($!)
sleep 3

if [[ -n ${PW_BENCH_HISTORY:-} ]]; then
    install -m 600 "$PW_BENCH_HISTORY" "$work/home/history.dat"
fi

# --dry-run and no system bus: a measurement never powers anything off.
PYLONWATCH_HOME=$work/home XDG_RUNTIME_DIR=$work/run \
    DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/pylonwatch-bench-bus \
    "$daemon" --dry-run --nut-poll "$poll" 2>"$work/daemon.log" & pid=$!
trap 'cat "$work/daemon.log" >&2; kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
pids+=($pid)
sleep 5

sample() {
    local cpu_ns switches rss
    cpu_ns=$(cut -d' ' -f1 "/proc/$pid/schedstat")
    switches=$(awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ {n += $2} END {print n}' "/proc/$pid/status")
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
    echo "$cpu_ns $switches $rss"
}
read -r cpu0 sw0 rss0 < <(sample)
sleep "$seconds"
read -r cpu1 sw1 rss1 < <(sample)

polls=$(awk -v s="$seconds" -v p="$poll" 'BEGIN {printf "%d", s / p}')
awk -v c0="$cpu0" -v c1="$cpu1" -v w0="$sw0" -v w1="$sw1" -v s="$seconds" -v n="$polls" \
    -v r0="$rss0" -v r1="$rss1" -v p="$poll" 'BEGIN {
    cpu = (c1 - c0) / 1e9
    printf "poll interval %s s, %d s, about %d polls\n", p, s, n
    printf "CPU: %.3f ms in all, %.1f us per poll cycle, %.5f %% of one core\n", cpu * 1000, cpu * 1e6 / n, 100 * cpu / s
    printf "wake-ups: %d, %.2f per second, %.2f per poll cycle\n", w1 - w0, (w1 - w0) / s, (w1 - w0) / n
    printf "VmRSS: %d kB before, %d kB after\n", r0, r1
}'
grep -c . "$work/daemon.log" | xargs printf "daemon log lines: %s\n"
