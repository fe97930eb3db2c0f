#!/usr/bin/env bash
# Installs the Debian package on a Debian machine booted with systemd, as a
# user would, and watches what the system service does there with nobody
# logged in: the machine is a systemd-nspawn container of Debian 12 with a
# network of its own (loopback only) and a upsd whose UPS is NUT's dummy-ups.
#
#   scripts/check-deb-on-systemd.sh PACKAGE.deb [ROOTFS]
#
# As root, with systemd-nspawn (systemd-container) and debootstrap; ROOTFS
# (default /var/lib/machines/pylonwatch-check) is made with debootstrap the
# first time, which downloads from deb.debian.org; later runs reuse it. With
# DISPLAY set to an X server whose socket is in /tmp/.X11-unix, a user "alice"
# of the container also starts the status window there.
#
# It checks, and says each as "ok:" or "FAIL:":
#  1. the install leaves pylonwatchd active as the account pylonwatch, with its
#     state in words ("watching 127.0.0.1:3493: on line"), and no one logged in,
#     and the account may power off (logind's CanPowerOff says "yes");
#  1a. the service port is held by its socket unit: an account that binds
#     127.0.0.1:13012 while the service is stopped, or while it restarts, gets
#     "Address already in use", and the service runs again afterwards;
#  2. with the UPS on battery and low, the service's countdown powers the
#     container off through logind (the machine it protects), with nobody
#     logged in, and says so in its journal first.
# It asserts nothing about the host and changes nothing outside ROOTFS.
set -uo pipefail

deb=${1:?usage: $0 PACKAGE.deb [ROOTFS]}
root=${2:-/var/lib/machines/pylonwatch-check}
deb=$(realpath "$deb")
failures=0
ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [ ! -x "$root/lib/systemd/systemd" ]; then
    debootstrap --variant=minbase \
        --include=systemd,systemd-sysv,libpam-systemd,dbus,polkitd,adduser,libqt6core6,libqt6dbus6,libqt6gui6,libqt6printsupport6,libqt6widgets6,libsystemd0,nut-server,nut-client,procps,iproute2,fonts-liberation2 \
        bookworm "$root" http://deb.debian.org/debian || exit 1
fi

# A upsd on the container's loopback with one dummy UPS, on line; NUT's own
# monitor is masked, so that pylonwatchd alone decides (as the README says).
cat >"$root/etc/nut/nut.conf" <<'EOF'
MODE=netserver
EOF
cat >"$root/etc/nut/ups.conf" <<'EOF'
[ups]
	driver = dummy-ups
	port = ups.dev
	pollinterval = 1
EOF
cat >"$root/etc/nut/upsd.conf" <<'EOF'
LISTEN 127.0.0.1 3493
EOF
: >"$root/etc/nut/upsd.users"
printf 'ups.status: OL\nbattery.charge: 100\nbattery.runtime: 1800\n' >"$root/etc/nut/ups.dev"
chmod 0644 "$root/etc/nut/ups.dev"
ln -sf /dev/null "$root/etc/systemd/system/nut-monitor.service"
cp "$deb" "$root/root/pylonwatch.deb"
# Settings from an earlier run go: the service starts with its defaults
# (power off at zero, battery low delay 0: at once).
rm -rf "$root/var/lib/pylonwatch"

machine=pylonwatch-check-$$
binds=()
[ -d /tmp/.X11-unix ] && binds=(--bind-ro=/tmp/.X11-unix)
log=$(mktemp)
systemd-nspawn -q -D "$root" -M "$machine" --register=no --keep-unit --private-network \
    "${binds[@]}" --console=pipe -b >"$log" 2>&1 &
nspawn=$!
cleanup() {
    if kill -0 "$nspawn" 2>/dev/null; then
        kill "$nspawn" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.2; done
        kill -9 "$nspawn" 2>/dev/null
    fi
    wait "$nspawn" 2>/dev/null
    rm -f "$log"
}
trap cleanup EXIT

# The container's PID 1, to enter it.
init=""
for _ in $(seq 100); do
    for child in $(pgrep -P "$nspawn"); do
        init=$child
    done
    [ -n "$init" ] && [ "$(cat /proc/"$init"/comm 2>/dev/null)" = systemd ] && break
    init=""
    sleep 0.2
done
[ -n "$init" ] || { cat "$log"; echo "FAIL: the container did not boot"; exit 1; }
inside() { nsenter -t "$init" -m -u -i -n -p -C -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
inside systemctl is-system-running --wait >/dev/null 2>&1
inside systemctl start nut-server.service >/dev/null 2>&1

echo "== install"
# A copy from an earlier run goes first, so this one is installed afresh.
inside apt-get purge -y -q pylonwatch >/dev/null 2>&1
inside apt-get install -y -q /root/pylonwatch.deb >/dev/null 2>&1 || fail "apt-get install"
for _ in $(seq 50); do
    status=$(inside systemctl show -P StatusText pylonwatchd.service)
    case $status in *"on line"*) break ;; esac
    sleep 0.2
done
state=$(inside systemctl show -P ActiveState pylonwatchd.service)
user=$(inside ps -o user= -C pylonwatchd | head -1)
sessions=$(inside loginctl list-sessions --no-legend 2>/dev/null | wc -l)
[ "$state" = active ] && ok "pylonwatchd is $state" || fail "pylonwatchd is $state"
[ "$user" = pylonwatch ] && ok "it runs as $user" || fail "it runs as '$user'"
case $status in
    *"watching 127.0.0.1:3493: on line"*) ok "its state: $status" ;;
    *) fail "its state: '$status'" ;;
esac
[ "$sessions" -eq 0 ] && ok "nobody is logged in" || fail "$sessions sessions"
can=$(inside setpriv --reuid=pylonwatch --regid=pylonwatch --init-groups busctl call \
    org.freedesktop.login1 /org/freedesktop/login1 org.freedesktop.login1.Manager CanPowerOff 2>&1)
[ "$can" = 's "yes"' ] && ok "the account pylonwatch may power off" ||
    fail "logind's CanPowerOff for the account pylonwatch: $can"

echo "== the service port, held by systemd"
[ "$(inside systemctl show -P ActiveState pylonwatchd.socket)" = active ] &&
    ok "pylonwatchd.socket is active" || fail "pylonwatchd.socket is not active"
# perl (perl-base, in every Debian) binds as another account, nobody.
bind_as_nobody() {
    inside setpriv --reuid=nobody --regid=nogroup --clear-groups perl -MSocket -e \
        'socket(my $s, PF_INET, SOCK_DGRAM, 0) or die "socket: $!\n";
         bind($s, sockaddr_in(13012, inet_aton("127.0.0.1"))) or die "$!\n"; print "bound\n"' 2>&1
}
inside systemctl stop pylonwatchd.service >/dev/null 2>&1
got=$(bind_as_nobody)
[ "$got" = "Address already in use" ] &&
    ok "nobody binding 13012 while the service is stopped: $got" ||
    fail "nobody binding 13012 while the service is stopped: '$got'"
inside systemctl start pylonwatchd.service >/dev/null 2>&1
inside systemctl restart pylonwatchd.service >/dev/null 2>&1 &
restart=$!
bound=0
tries=0
while kill -0 "$restart" 2>/dev/null || ((tries < 20)); do
    tries=$((tries + 1))
    [ "$(bind_as_nobody)" = bound ] && bound=$((bound + 1))
done
wait "$restart"
((bound == 0)) && ok "nobody bound 13012 in none of $tries tries during a restart" ||
    fail "nobody bound 13012 in $bound of $tries tries during a restart"
for _ in $(seq 50); do
    case $(inside systemctl show -P StatusText pylonwatchd.service) in *"on line"*) break ;; esac
    sleep 0.2
done
[ "$(inside systemctl show -P ActiveState pylonwatchd.service)" = active ] &&
    ok "pylonwatchd is active again after the restart" ||
    fail "pylonwatchd is $(inside systemctl show -P ActiveState pylonwatchd.service) after the restart"
case $(inside journalctl -b -u pylonwatchd --no-pager -o cat) in
    *"(the socket systemd holds)"*) ok "the service serves on the socket systemd holds" ;;
    *) fail "the service did not say it serves on the socket systemd holds" ;;
esac

if [ -n "${DISPLAY:-}" ] && [ -d /tmp/.X11-unix ]; then
    echo "== a user's status window on $DISPLAY"
    # alice is in no group of Pylonwatch's: the service shows its state to anyone.
    inside useradd -m alice 2>/dev/null
    inside sh -c "mkdir -p /run/user/1000 && chown alice /run/user/1000 && chmod 700 /run/user/1000"
    # Started from a shell that ends at once, so that the container's own init
    # adopts it and the container's shutdown is not held up by our side.
    inside sh -c "runuser -u alice -- env DISPLAY=$DISPLAY XDG_RUNTIME_DIR=/run/user/1000 \
        HOME=/home/alice /usr/bin/pylonwatch >/dev/null 2>&1 &"
    sleep 3
    dropped=$(inside journalctl -b -u pylonwatchd --no-pager -o cat | grep -c "dropped a request")
    [ "$dropped" -eq 0 ] && ok "alice's window was answered (look at the display)" ||
        fail "the service dropped $dropped of alice's requests"
fi

echo "== the UPS on battery and low, nobody logged in"
printf 'ups.status: OB LB\nbattery.charge: 8\nbattery.runtime: 60\n' >"$root/etc/nut/ups.dev.new"
touch -d '+2 seconds' "$root/etc/nut/ups.dev.new"
mv "$root/etc/nut/ups.dev.new" "$root/etc/nut/ups.dev"
# Powering off: the container's init has become systemd-shutdown poweroff
# (or the container has ended already).
powering_off() {
    ! kill -0 "$nspawn" 2>/dev/null ||
        tr '\0' ' ' <"/proc/$init/cmdline" 2>/dev/null | grep -q "systemd-shutdown poweroff"
}
for _ in $(seq 360); do
    powering_off && break
    sleep 0.5
done
if powering_off; then
    ok "the container powers off"
else
    fail "the container still runs 180 s after the UPS went low (default delay 0 s)"
fi
grep -a -i "pylonwatch\|power" "$log" | tail -5
journal=$(journalctl -D "$root/var/log/journal" -b -u pylonwatchd --no-pager -o cat 2>/dev/null)
echo "$journal" | tail -8
case $journal in
    *"no sleep inhibitor"*) fail "the service got no lock against sleep during the countdown" ;;
    *) ok "the service held its lock against sleep during the countdown" ;;
esac
[ "$failures" -eq 0 ] && echo "all checks ok" || echo "$failures check(s) failed"
exit $((failures > 0))
