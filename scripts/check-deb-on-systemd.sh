#!/usr/bin/env bash
# Installs the Debian package on a Debian machine booted with systemd, as a
# user would, and watches what the system service does there with nobody
# logged in: the machine is a systemd-nspawn container of Debian 12 with a
# network of its own (loopback only) and a upsd whose UPS is NUT's dummy-ups.
#
#   scripts/check-deb-on-systemd.sh PACKAGE.deb [ROOTFS [SHOTS]]
#
# As root, with systemd-nspawn (systemd-container), debootstrap, Xvfb and
# ImageMagick. ROOTFS (default /var/lib/machines/pylonwatch-check) is made with
# debootstrap the first time, which downloads from deb.debian.org; later runs
# reuse it (and add the packages it lacks). A user "alice" of the container
# starts the status window on an X server of the host: the one DISPLAY names,
# else an Xvfb this script starts on a free display. Screenshots of it go to
# SHOTS (default: a new folder under /tmp, named at the end).
#
# It checks, and says each as "ok:" or "FAIL:" ("note:" is information):
#  1. the install leaves pylonwatchd active as the account pylonwatch, with its
#     state in words ("watching 127.0.0.1:3493: on line"), and no one logged in,
#     and the account pylonwatch may power off (logind's CanPowerOff "yes");
#  2. the service port 127.0.0.1:13012 is held by systemd's socket unit: an
#     account's program that binds it while the service is stopped, while it
#     restarts (systemctl restart) and at boot before the service starts gets
#     "Address already in use" every time, and the service runs (active, on
#     line) afterwards; at boot pylonwatchd-seal.service ran before that
#     program and kept the port to the socket unit's socket, the socket unit
#     listens and a datagram starts the stopped service; a socket that an
#     account bound beside the port before the socket unit started is named
#     by the seal and by the service (its journal and its state), and its end
#     too; a window of a port of its own (a plain socket of
#     nobody's that announced itself once, as a window that could not have
#     13995 does) gets the state again from the service after "systemctl
#     restart", after a crash that systemd restarts and after a stop and a
#     start by a datagram, without announcing itself again;
#  3. alice's window opened and shows the service's state: its accessible
#     names (read through AT-SPI) give the host, AC and battery normal and the
#     event line "127.0.0.1 connected"; on battery they change to "AC Failure"
#     with a running countdown (where the settings give the AC failure one),
#     and the screenshots show it (the AC lamp's pixels change, its label turns
#     red); on a low battery "Battery Low" and a running countdown, unless the
#     service acts at once (battery-low delay 0: said in a "note:" line);
#  4. while a countdown runs the service's account holds logind's lock against
#     sleep, and with the UPS on battery and low the service powers the
#     container off through logind (the machine it protects) with nobody
#     logged in, and its journal says so.
# It asserts nothing about the host and changes nothing outside ROOTFS and
# SHOTS (the Xvfb it may start ends with it).
set -uo pipefail

deb=${1:?usage: $0 PACKAGE.deb [ROOTFS [SHOTS]]}
root=${2:-/var/lib/machines/pylonwatch-check}
shots=${3:-$(mktemp -d /tmp/pylonwatch-check-shots.XXXXXX)}
deb=$(realpath "$deb")
mkdir -p "$shots" && shots=$(realpath "$shots")
failures=0
ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
note() { echo "note: $*"; }

need_tool() {
    command -v "$1" >/dev/null && return 0
    echo "FAIL: $1 is missing (Debian package $2)"
    exit 1
}
need_tool systemd-nspawn systemd-container
need_tool debootstrap debootstrap
need_tool nsenter util-linux
need_tool import imagemagick
need_tool convert imagemagick
[ -n "${DISPLAY:-}" ] || need_tool Xvfb xvfb
[ "$(id -u)" -eq 0 ] || { echo "FAIL: run it as root"; exit 1; }

# What the container needs: systemd, a upsd, the package's libraries and what
# it recommends (its network is loopback only when the package goes in), and
# for the window fonts, a session bus and AT-SPI to read it.
packages=(systemd systemd-sysv libpam-systemd dbus dbus-bin polkitd adduser libqt6core6
    libqt6dbus6 libqt6gui6 libqt6printsupport6 libqt6widgets6 qt6-wayland libsystemd0
    nut-server nut-client procps iproute2 fonts-liberation2 python3 python3-pyatspi at-spi2-core)
if [ ! -x "$root/lib/systemd/systemd" ]; then
    debootstrap --variant=minbase --include="$(
        IFS=,
        echo "${packages[*]}"
    )" bookworm "$root" http://deb.debian.org/debian || exit 1
fi
missing=()
for p in "${packages[@]}"; do
    chroot "$root" dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "ok installed" ||
        missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    # An older ROOTFS: the host's network, once, for what it lacks.
    systemd-nspawn -q -D "$root" --register=no --keep-unit --pipe \
        env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" >/dev/null 2>&1 || {
        echo "FAIL: cannot install ${missing[*]} into $root"
        exit 1
    }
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
ups_says() {
    printf '%s\n' "$@" >"$root/etc/nut/ups.dev.new"
    # dummy-ups reads the file again when its time changes.
    touch -d '+2 seconds' "$root/etc/nut/ups.dev.new"
    chmod 0644 "$root/etc/nut/ups.dev.new"
    mv "$root/etc/nut/ups.dev.new" "$root/etc/nut/ups.dev"
}
ups_says "ups.status: OL" "battery.charge: 100" "battery.runtime: 1800"
ln -sf /dev/null "$root/etc/systemd/system/nut-monitor.service"
cp "$deb" "$root/root/pylonwatch.deb"
# Settings from an earlier run go: the service starts with its defaults. So
# do alice's own settings and what an interrupted run left.
rm -rf "$root/var/lib/pylonwatch" "$root/home/alice/.config" "$root/home/alice/.local"
squat_unit=$root/etc/systemd/system/pw-check-squat.service
rm -f "$squat_unit" "$root/etc/systemd/system/multi-user.target.wants/pw-check-squat.service" \
    "$root/var/lib/pw-check-squat.txt"

mkdir -p "$root/usr/local/lib/pylonwatch-check"
# An account's program that wants the service port: it binds 127.0.0.1:13012
# (plainly, with SO_REUSEADDR, with SO_REUSEPORT, and the wildcard address
# with SO_REUSEADDR) again and again for SECONDS (0: each once), lets go of
# it at once if it got it, and says what it got.
cat >"$root/usr/local/lib/pylonwatch-check/take-port.py" <<'EOF'
import errno, os, socket, sys, time

ways = [("plain", "127.0.0.1", []),
        ("SO_REUSEADDR", "127.0.0.1", [socket.SO_REUSEADDR]),
        ("SO_REUSEPORT", "127.0.0.1", [socket.SO_REUSEPORT]),
        ("0.0.0.0 with SO_REUSEADDR", "0.0.0.0", [socket.SO_REUSEADDR])]
seconds = float(sys.argv[1])
attempts, taken, errors = 0, [], {}
end = time.monotonic() + seconds
while True:
    for name, address, options in ways:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for option in options:
            s.setsockopt(socket.SOL_SOCKET, option, 1)
        attempts += 1
        try:
            s.bind((address, 13012))
            taken.append(name)
        except OSError as e:
            errors[os.strerror(e.errno)] = errors.get(os.strerror(e.errno), 0) + 1
        s.close()
    if time.monotonic() >= end:
        break
    time.sleep(0.002)
got = "; ".join(f"{why} x{n}" for why, n in sorted(errors.items()))
print(f"uid {os.getuid()}: {attempts} binds, taken {len(taken)} ({', '.join(sorted(set(taken)))}); refused: {got}")
EOF
# An account's program that holds 127.0.0.1:13012 with SO_REUSEADDR for
# SECONDS if it can, and says whether it got it.
cat >"$root/usr/local/lib/pylonwatch-check/hold-port.py" <<'EOF'
import socket, sys, time

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", 13012))
except OSError as e:
    print(f"refused: {e.strerror}", flush=True)
    sys.exit(1)
print("held", flush=True)
time.sleep(float(sys.argv[1]))
EOF
# A status window that could not have 13995, as a plain socket: it binds a
# port the kernel gives it on 127.0.0.1, announces itself from it
# (SVC_MONITOR_OPEN, 1032 bytes) once, as the window does, and for SECONDS
# prints the code of each datagram the service sends it, one a line.
cat >"$root/usr/local/lib/pylonwatch-check/announced-window.py" <<'EOF'
import socket, struct, sys, time

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
print("port", s.getsockname()[1], flush=True)
s.sendto(struct.pack("<i", 102) + bytes(1028), ("127.0.0.1", 13012))
s.settimeout(0.5)
end = time.monotonic() + float(sys.argv[1])
while time.monotonic() < end:
    try:
        data = s.recv(65536)
    except socket.timeout:
        continue
    if len(data) >= 4:
        print(struct.unpack_from("<i", data)[0], flush=True)
EOF
# The window's accessible objects as "role<TAB>name<TAB>description<TAB>x,y,w,h"
# (screen coordinates), read through AT-SPI as a screen reader reads them.
cat >"$root/usr/local/lib/pylonwatch-check/window-names.py" <<'EOF'
import pyatspi

def walk(node, depth=0):
    if node is None or depth > 30:
        return
    try:
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        box = f"{e.x},{e.y},{e.width},{e.height}"
    except Exception:
        box = ""
    print(f"{node.getRoleName()}\t{node.name}\t{node.description}\t{box}")
    for child in node:
        walk(child, depth + 1)

for app in pyatspi.Registry.getDesktop(0):
    walk(app)
EOF

# The X server for alice's window. Its socket file itself is bound into the
# container: the container has a network of its own, so the abstract socket
# is out of reach, and a file bound by its inode stays reachable even if
# something removes the name in the host's /tmp/.X11-unix.
xvfb=""
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 40 99); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] ||
            grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix && continue
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
        xvfb=$!
        for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        if [ -S "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb" 2>/dev/null; then
            export DISPLAY=":$n"
            break
        fi
        kill "$xvfb" 2>/dev/null
        xvfb=""
    done
fi
display_number=${DISPLAY:-:none}; display_number=${display_number#*:}
display_number=${display_number%%.*}
x_socket=/tmp/.X11-unix/X$display_number
binds=()
if [ -S "$x_socket" ]; then
    binds=(--bind-ro="$x_socket:$x_socket")
else
    fail "no X server socket $x_socket for the window (DISPLAY=${DISPLAY:-})"
fi

machine=pylonwatch-check-$$
log=$(mktemp)
taken=$(mktemp)
nspawn=""
init=""
# Boots the container; sets nspawn (the host's process) and init (its PID 1).
boot() {
    systemd-nspawn -q -D "$root" -M "$machine" --register=no --keep-unit --private-network \
        "${binds[@]}" --console=pipe -b >>"$log" 2>&1 &
    nspawn=$!
    init=""
    for _ in $(seq 100); do
        for child in $(pgrep -P "$nspawn"); do
            init=$child
        done
        [ -n "$init" ] && [ "$(cat /proc/"$init"/comm 2>/dev/null)" = systemd ] && break
        init=""
        sleep 0.2
    done
    [ -n "$init" ] || {
        cat "$log"
        echo "FAIL: the container did not boot"
        exit 1
    }
    inside systemctl is-system-running --wait >/dev/null 2>&1
}
# Waits for the container to end; after 20 s it is ended.
container_ends() {
    for _ in $(seq 100); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.2; done
    if kill -0 "$nspawn" 2>/dev/null; then
        kill "$nspawn" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.2; done
        kill -9 "$nspawn" 2>/dev/null
    fi
    wait "$nspawn" 2>/dev/null
}
cleanup() {
    if [ -n "$nspawn" ] && kill -0 "$nspawn" 2>/dev/null; then
        kill "$nspawn" 2>/dev/null
        container_ends
    fi
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -f "$log" "$taken" "$squat_unit" "$root/etc/systemd/system/multi-user.target.wants/pw-check-squat.service"
}
trap cleanup EXIT
# A command in the container; never from the terminal (a program of it that
# touches the terminal from the background would be stopped there).
inside() {
    nsenter -t "$init" -m -u -i -n -p -C -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@" </dev/null
}
service_state() {
    echo "$(inside systemctl show -P ActiveState pylonwatchd.service)," \
        "$(inside systemctl show -P StatusText pylonwatchd.service)"
}
# Waits up to 10 s for the service to be active and on line; says what it is.
wait_on_line() {
    local s
    for _ in $(seq 50); do
        s=$(service_state)
        case $s in "active, "*"on line"*) break ;; esac
        sleep 0.2
    done
    echo "$s"
}
take_port() { inside setpriv --reuid="$1" --regid="$(inside id -g "$1")" --clear-groups \
    python3 /usr/local/lib/pylonwatch-check/take-port.py "$2"; }
refused_every_time() { case $1 in *"taken 0 ("*"Address already in use"*) return 0 ;; esac; return 1; }
# Who the kernel says holds the port (sock_diag, as the window asks it): one
# socket, systemd's, which the service serves on ($1: when).
one_socket_on_port() {
    local on_port
    on_port=$(inside ss -H -uapne 'sport = :13012')
    note "sockets on port 13012 $1: $(echo "$on_port" | tr -s ' ' | paste -sd';' -)"
    case $(echo "$on_port" | grep -c .),$on_port in
        1,*'("pylonwatchd",'*'("systemd",'* | 1,*'("systemd",'*'("pylonwatchd",'*)
            ok "$1, the kernel shows one socket on 127.0.0.1:13012, systemd's and the service's" ;;
        *) fail "$1, the socket on 127.0.0.1:13012 is not systemd's one socket shared with the service" ;;
    esac
}

boot
inside systemctl start nut-server.service >/dev/null 2>&1

echo "== install"
# A copy from an earlier run goes first, so this one is installed afresh.
inside apt-get purge -y -q pylonwatch >/dev/null 2>&1
inside apt-get install -y -q /root/pylonwatch.deb >/dev/null 2>&1 || fail "apt-get install"
wait_on_line >/dev/null
state=$(inside systemctl show -P ActiveState pylonwatchd.service)
status=$(inside systemctl show -P StatusText pylonwatchd.service)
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
listening=$(inside systemctl show -P ActiveState pylonwatchd.socket)
[ "$listening" = active ] && ok "pylonwatchd.socket is active" ||
    fail "pylonwatchd.socket is '$listening'"
inside systemctl stop pylonwatchd.service 2>/dev/null
got=$(take_port nobody 0)
refused_every_time "$got" && ok "with the service stopped, nobody's binds are refused: $got" ||
    fail "with the service stopped, nobody's binds: $got"
inside systemctl start pylonwatchd.service
s=$(wait_on_line)
case $s in "active, "*"on line"*) ok "started again: $s" ;; *) fail "started again: $s" ;; esac
before=$(inside systemctl show -P MainPID pylonwatchd.service)
# nobody binds the port every few milliseconds while the service restarts.
take_port nobody 4 >"$taken" 2>&1 &
taker=$!
sleep 1
inside systemctl restart pylonwatchd.service
wait "$taker"
got=$(cat "$taken")
after=$(inside systemctl show -P MainPID pylonwatchd.service)
refused_every_time "$got" && ok "during a restart, nobody's binds are refused: $got" ||
    fail "during a restart, nobody's binds: $got"
s=$(wait_on_line)
if [ "$before" != "$after" ] && [ "$after" != 0 ]; then
    case $s in
        "active, "*"on line"*) ok "restarted (PID $before -> $after): $s" ;;
        *) fail "after the restart: $s" ;;
    esac
else
    fail "the service did not restart (PID $before -> $after): $s"
fi
one_socket_on_port "after the restart"
case $(inside journalctl -b -u pylonwatchd --no-pager -o cat) in
    *"(the socket systemd holds)"*) ok "the service serves on the socket systemd holds" ;;
    *) fail "the service did not say it serves on the socket systemd holds" ;;
esac

echo "== a window of a port of its own, across the service's restarts"
# The service keeps its socket across restarts, so such a window sees no new
# service and announces itself once only: each restarted service must still
# send it the state (a connection notice, code 4) by itself.
heard=$(mktemp)
inside setpriv --reuid=nobody --regid="$(inside id -g nobody)" --clear-groups \
    python3 /usr/local/lib/pylonwatch-check/announced-window.py 60 >"$heard" 2>&1 &
announced=$!
# Waits up to 20 s until the window has heard $1 connection notices.
heard_states() {
    for _ in $(seq 100); do
        [ "$(grep -cx 4 "$heard")" -ge "$1" ] && return 0
        sleep 0.2
    done
    return 1
}
heard_states 1 && ok "nobody's window on port $(sed -n 's/^port //p' "$heard") announced itself and got the state" ||
    fail "nobody's window got no state after its announcement: $(paste -sd' ' "$heard")"
inside systemctl restart pylonwatchd.service
wait_on_line >/dev/null
heard_states 2 && ok "after systemctl restart the window still hears the service" ||
    fail "after systemctl restart the window heard nothing: $(paste -sd' ' "$heard")"
# A crash: systemd starts it again after RestartSec (Restart=on-failure).
# (Only a real PID: "kill 0" would end this script's own process group.)
main_pid=$(inside systemctl show -P MainPID pylonwatchd.service)
case $main_pid in "" | 0 | *[!0-9]*) ;; *) inside kill -KILL "$main_pid" ;; esac
sleep 6
s=$(wait_on_line)
heard_states 3 && ok "after a crash and systemd's restart ($s) the window still hears the service" ||
    fail "after a crash and systemd's restart ($s) the window heard nothing: $(paste -sd' ' "$heard")"
case $(inside journalctl -b -u pylonwatchd --no-pager -o cat) in
    *"1 window of a port of its own announced before this start; sending it the current state"*)
        ok "the restarted service says it took the window back" ;;
    *) fail "the restarted service did not say it took the window back" ;;
esac
# Stopped, the socket unit left listening: the next datagram starts the
# service, which still knows the window.
inside systemctl stop pylonwatchd.service 2>/dev/null
inside python3 -c 'import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(bytes(8), ("127.0.0.1", 13012))'
s=$(wait_on_line)
heard_states 4 && ok "after a stop and a start by a datagram ($s) the window still hears the service" ||
    fail "after a stop and a start by a datagram ($s) the window heard nothing: $(paste -sd' ' "$heard")"
kill "$announced" 2>/dev/null
wait "$announced" 2>/dev/null
rm -f "$heard"

echo "== a user's status window on $DISPLAY"
# alice is in no group of Pylonwatch's: the service shows its state to anyone.
inside useradd -m alice 2>/dev/null
inside sh -c "mkdir -p /run/user/1000 && chown alice /run/user/1000 && chmod 700 /run/user/1000"
# Started from a shell that ends at once, so that the container's own init
# adopts it and the container's shutdown is not held up by our side. Its own
# session bus carries AT-SPI; Qt serves it without a screen reader running.
inside rm -f /run/user/1000/pw-check-bus
inside sh -c "runuser -u alice -- env DISPLAY=$DISPLAY XDG_RUNTIME_DIR=/run/user/1000 \
    HOME=/home/alice QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 dbus-run-session -- sh -c \
    'echo \$DBUS_SESSION_BUS_ADDRESS >/run/user/1000/pw-check-bus; exec /usr/bin/pylonwatch' \
    >/tmp/pw-check-window.txt 2>&1 &"
names() {
    # Bounded: the container may be going down under it.
    timeout -k 1 5 nsenter -t "$init" -m -u -i -n -p -C -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        runuser -u alice -- env DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=/run/user/1000 HOME=/home/alice \
        DBUS_SESSION_BUS_ADDRESS="$(inside cat /run/user/1000/pw-check-bus 2>/dev/null)" \
        python3 /usr/local/lib/pylonwatch-check/window-names.py 2>/dev/null </dev/null
}
tab=$'\t'
# Waits up to $1 s until every pattern that follows matches a line of the
# window's names (grep -E), and leaves the last reading in $window.
window=""
window_shows() {
    local seconds=$1 p all
    shift
    for _ in $(seq $((seconds * 4))); do
        window=$(names)
        all=1
        for p in "$@"; do echo "$window" | grep -qE "$p" || all=0; done
        [ "$all" = 1 ] && return 0
        sleep 0.25
    done
    return 1
}
labels() { echo "$window" | grep -E "^(label|alert)${tab}" | cut -f2 | paste -sd'|' -; }
# The box (x y w h) of the first object whose line matches $1.
box_of() { echo "$window" | grep -E "$1" | head -1 | awk -F'\t' '{ gsub(",", " ", $4); print $4 }'; }
shot() { import -display "$DISPLAY" -window root "$shots/$1.png" && echo "$shots/$1.png"; }
# Pixels of box $2 of screenshot $1 as "r g b" lines.
pixels() {
    local x y w h
    read -r x y w h <<<"$2"
    [ "${w:-0}" -gt 0 ] && [ "${h:-0}" -gt 0 ] || return 0
    convert "$1" -crop "${w}x${h}+${x}+${y}" +repage -depth 8 txt:- |
        sed -n 's/^[0-9]*,[0-9]*: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
red_pixels() { pixels "$1" "$2" | awk '$1 > 150 && $2 < 90 && $3 < 90' | wc -l; }
# Whether box $3 looks different in screenshots $1 and $2 (pixels that differ).
differing() {
    paste -d' ' <(pixels "$1" "$3") <(pixels "$2" "$3") |
        awk '$1 != $4 || $2 != $5 || $3 != $6' | wc -l
}

shown=()
lamp="(image|label)"
if window_shows 20 "^dialog${tab}" "^${lamp}${tab}Connection: connected${tab}" \
    "^label${tab}[^${tab}]*127\.0\.0\.1[^${tab}]*${tab}Host address" \
    "^label${tab}AC Normal${tab}" "^label${tab}Battery Normal${tab}" \
    "^label${tab}00:00:00${tab}Time to shutdown" \
    "^list item${tab}[^${tab}]* 127\.0\.0\.1 connected${tab}"; then
    ok "alice's window opened and names the state: $(echo "$window" |
        grep -E "${tab}(Host address|AC power|Battery)${tab}" | cut -f2 | paste -sd, -)"
else
    fail "alice's window does not show the service's state; it names:"$'\n'"$window"
    inside cat /tmp/pw-check-window.txt 2>/dev/null
fi
if echo "$window" | grep -qE "^alert${tab}"; then
    fail "the window warns: $(echo "$window" | grep -A3 -E "^alert${tab}" | cut -f2 | paste -sd' ' -)"
fi
window_box=$(box_of "^dialog${tab}")
ac_lamp=$(box_of "^${lamp}${tab}AC power: ")
ac_label=$(box_of "${tab}AC power${tab}")
online_shot=$(shot 1-on-line) && shown+=("$online_shot")
# The window is painted where it says it is: not the bare black root.
lit=$(pixels "$online_shot" "$window_box" | awk '$1 + $2 + $3 > 60' | wc -l)
[ "$lit" -gt 1000 ] && ok "the screenshot shows the window at $window_box ($lit lit pixels)" ||
    fail "the screenshot shows no window at '$window_box' ($lit lit pixels)"

# Powering off: the container's init has become systemd-shutdown poweroff
# (or the container has ended already).
powering_off() {
    ! kill -0 "$nspawn" 2>/dev/null || [ ! -e "/proc/$init" ] ||
        tr '\0' ' ' <"/proc/$init/cmdline" 2>/dev/null | grep -q "systemd-shutdown poweroff"
}
# logind's lock against sleep, held by the service's account while a countdown runs.
uid=$(inside id -u pylonwatch)
sleep_lock() {
    inside busctl call org.freedesktop.login1 /org/freedesktop/login1 \
        org.freedesktop.login1.Manager ListInhibitors 2>/dev/null |
        grep -qE "\"[^\"]*sleep[^\"]*\" \"[^\"]*\" \"[^\"]*\" \"block\" $uid [0-9]+"
}
# The time left that the window shows ("" when none runs).
time_left() {
    echo "$window" | grep -E "^label${tab}[0-9][0-9]:[0-9][0-9]:[0-9][0-9]${tab}Time to shutdown" |
        cut -f2 | grep -v '^00:00:00$'
}
# A later reading of the window than time left $1 that shows less time left.
later_time_left() {
    local now
    for _ in $(seq 20); do
        sleep 0.5
        window=$(names)
        now=$(time_left)
        [ -n "$now" ] && [[ $now < $1 ]] && echo "$now" && return 0
    done
    return 1
}
locked=""

echo "== the UPS on battery"
ups_says "ups.status: OB" "battery.charge: 60" "battery.runtime: 900"
if window_shows 15 "^${lamp}${tab}AC power: failure${tab}" "^label${tab}AC Failure${tab}AC power" \
    "^list item${tab}[^${tab}]* AC Failure${tab}"; then
    ok "the window names the AC failure"
else
    fail "the window does not name the AC failure; its labels: $(labels)"
fi
battery_shot=$(shot 2-on-battery) && shown+=("$battery_shot")
changed=$(differing "$online_shot" "$battery_shot" "$ac_lamp")
[ "$changed" -gt 0 ] && ok "the AC lamp's picture changed ($changed pixels at $ac_lamp)" ||
    fail "the AC lamp's pixels at '$ac_lamp' did not change"
red_before=$(red_pixels "$online_shot" "$ac_label")
red_after=$(red_pixels "$battery_shot" "$ac_label")
[ "$red_before" -eq 0 ] && [ "$red_after" -gt 0 ] &&
    ok "the AC label turned red ($red_after red pixels at $ac_label)" ||
    fail "the AC label's red pixels at '$ac_label': $red_before on line, $red_after on battery"
# The AC failure's own countdown, when the settings give it a delay: the
# service's state names it ("shutdown in N s").
left=""
counting=""
for _ in $(seq 20); do
    [ -z "$locked" ] && sleep_lock && locked=yes
    [ -z "$counting" ] && case $(service_state) in *", shutdown in "*) counting=yes ;; esac
    window=$(names)
    [ -z "$left" ] && left=$(time_left)
    [ -n "$locked" ] && [ -n "$left" ] && break
    sleep 0.25
done
if [ -n "$left" ] || [ -n "$locked" ] || [ -n "$counting" ]; then
    [ -n "$locked" ] &&
        ok "the account pylonwatch (uid $uid) holds logind's lock against sleep during the countdown" ||
        fail "no lock against sleep of the account pylonwatch (uid $uid) during the AC failure's countdown"
    later=$([ -n "$left" ] && later_time_left "$left")
    [ -n "$later" ] && ok "the window shows the AC failure's countdown running ($left, then $later)" ||
        fail "the window shows no running countdown on the AC failure ('$left'); its labels: $(labels)"
else
    note "no countdown on the AC failure alone (the settings give it none; the service: $(service_state))"
fi

echo "== the UPS on battery and low, nobody logged in"
sessions=$(inside loginctl list-sessions --no-legend 2>/dev/null | wc -l)
[ "$sessions" -eq 0 ] && ok "nobody is logged in (alice's window is in no session)" ||
    fail "$sessions sessions before the battery goes low"
ups_says "ups.status: OB LB" "battery.charge: 8" "battery.runtime: 60"
# The window shows the battery low and the countdown, unless the battery-low
# delay is 0 and the service acts at once.
left=""
for _ in $(seq 30); do
    powering_off && break
    if window_shows 1 "^label${tab}Battery Low${tab}Battery" \
        "^list item${tab}[^${tab}]* Battery Low${tab}" && [ -n "$(time_left)" ]; then
        left=$(time_left)
        countdown_shot=$(shot 3-countdown) && shown+=("$countdown_shot")
        break
    fi
done
if [ -n "$left" ]; then
    [ -z "$locked" ] && sleep_lock && locked=yes &&
        ok "the account pylonwatch (uid $uid) holds logind's lock against sleep during the countdown"
    [ -n "$locked" ] ||
        fail "no lock against sleep of the account pylonwatch (uid $uid) during the countdown"
    later=$(later_time_left "$left")
    [ -n "$later" ] && ok "the window names the battery low and a running countdown ($left, then $later)" ||
        fail "the window's countdown on the battery low does not run ('$left'); its labels: $(labels)"
elif powering_off; then
    note "the service acted at once on the battery low (battery-low delay 0: no countdown to show)"
else
    fail "the window names no battery low with a countdown, and the container runs; its labels: $(labels)"
fi
for _ in $(seq 360); do
    powering_off && break
    sleep 0.5
done
if powering_off; then
    ok "the container powers off"
else
    fail "the container still runs 180 s after the UPS went low"
fi
container_ends
grep -a -i "pylonwatch\|power" "$log" | tail -5
journal=$(journalctl -D "$root/var/log/journal" -b -u pylonwatchd --no-pager -o cat 2>/dev/null)
echo "$journal" | tail -8
case $journal in
    *"no sleep inhibitor"*) fail "the service got no lock against sleep during the countdown" ;;
esac
case $journal in
    *"Shutting down the computer"*) ok "the service's journal says it shut the computer down" ;;
    *) fail "the service's journal does not say it shut the computer down" ;;
esac

echo "== the service port at boot, before the service starts"
# A unit of an account that runs after systemd bound the sockets and before
# the service starts: it must find the port taken.
cat >"$squat_unit" <<'EOF'
[Unit]
Description=An account's program that wants the Pylonwatch service port first
After=sockets.target
Before=pylonwatchd.service

[Service]
Type=oneshot
User=nobody
ExecStart=/usr/bin/python3 /usr/local/lib/pylonwatch-check/take-port.py 0
StandardOutput=truncate:/var/lib/pw-check-squat.txt
StandardError=inherit

[Install]
WantedBy=multi-user.target
EOF
mkdir -p "$root/etc/systemd/system/multi-user.target.wants"
ln -sf /etc/systemd/system/pw-check-squat.service \
    "$root/etc/systemd/system/multi-user.target.wants/pw-check-squat.service"
ups_says "ups.status: OL" "battery.charge: 100" "battery.runtime: 1800"
boot
got=$(cat "$root/var/lib/pw-check-squat.txt" 2>/dev/null)
first=$(inside systemctl show -P ExecMainStartTimestampMonotonic pw-check-squat.service)
service_start=$(inside systemctl show -P ExecMainStartTimestampMonotonic pylonwatchd.service)
[ -n "$first" ] && [ -n "$service_start" ] && [ "$first" -lt "$service_start" ] &&
    ok "nobody's program ran before the service ($first < $service_start µs)" ||
    fail "nobody's program did not run before the service ('$first', '$service_start')"
refused_every_time "$got" && ok "at boot, nobody's binds are refused: $got" ||
    fail "at boot, nobody's binds: '$got'"
# The seal ran before nobody's program, and said that it kept the port.
seal_start=$(inside systemctl show -P ExecMainStartTimestampMonotonic pylonwatchd-seal.service)
seal_result=$(inside systemctl show -P Result pylonwatchd-seal.service)
seal_says=$(inside journalctl -b -u pylonwatchd-seal --no-pager -o cat | grep pylonwatchd: | tail -1)
[ -n "$seal_start" ] && [ "$seal_start" -gt 0 ] && [ -n "$first" ] && [ "$seal_start" -lt "$first" ] &&
    ok "pylonwatchd-seal.service ran before nobody's program ($seal_start < $first µs)" ||
    fail "pylonwatchd-seal.service did not run before nobody's program ('$seal_start', '$first')"
case $seal_result,$seal_says in
    success,*"is kept to the socket systemd holds (SO_REUSEADDR off)"*)
        ok "the seal kept the port to the socket unit's socket: ${seal_says#*pylonwatchd: }" ;;
    *) fail "the seal: $seal_result, '$seal_says'" ;;
esac
s=$(wait_on_line)
case $s in "active, "*"on line"*) ok "after boot: $s" ;; *) fail "after boot: $s" ;; esac
case $(inside systemctl show -P ActiveState pylonwatchd.socket),$(inside systemctl show -P SubState pylonwatchd.socket) in
    active,running | active,listening) ok "pylonwatchd.socket is active after boot" ;;
    *) fail "pylonwatchd.socket after boot: $(inside systemctl show -P ActiveState pylonwatchd.socket)" ;;
esac
one_socket_on_port "after boot"
# Socket activation as before: a datagram to the port starts the stopped service.
inside systemctl stop pylonwatchd.service 2>/dev/null
inside python3 -c 'import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(bytes(8), ("127.0.0.1", 13012))'
s=$(wait_on_line)
case $s in "active, "*"on line"*) ok "a datagram to the port started the stopped service: $s" ;;
    *) fail "a datagram to the port did not start the stopped service: $s" ;; esac
got=$(take_port nobody 0)
refused_every_time "$got" && ok "after that start, nobody's binds are refused: $got" ||
    fail "after that start, nobody's binds: '$got'"

echo "== an account's socket beside the port before the socket unit starts"
# With both units stopped, nobody holds the port with SO_REUSEADDR: the socket
# unit binds beside it (systemd asks the same), the seal and the service say
# so, naming the account, and the service says when it is gone.
inside systemctl stop pylonwatchd.socket pylonwatchd.service 2>/dev/null
holder_out=$(mktemp)
inside setpriv --reuid=nobody --regid="$(inside id -g nobody)" --clear-groups \
    python3 /usr/local/lib/pylonwatch-check/hold-port.py 20 >"$holder_out" 2>&1 &
holder=$!
for _ in $(seq 50); do [ -s "$holder_out" ] && break; sleep 0.1; done
held=$(cat "$holder_out")
[ "$held" = held ] && ok "nobody holds 127.0.0.1:13012 with SO_REUSEADDR while both units are stopped" ||
    fail "nobody could not hold the port: '$held'"
inside systemctl start pylonwatchd.socket 2>/dev/null
inside systemctl start pylonwatchd.service 2>/dev/null
seal_result=$(inside systemctl show -P Result pylonwatchd-seal.service)
seal_says=$(inside journalctl -u pylonwatchd-seal --no-pager -o cat | grep pylonwatchd: | tail -1)
case $seal_result,$seal_says in
    exit-code,*"held beside the socket systemd holds by the account 'nobody'"*)
        ok "the seal names the account that got there first: ${seal_says#*pylonwatchd: }" ;;
    *) fail "the seal beside nobody's socket: $seal_result, '$seal_says'" ;;
esac
s=""
for _ in $(seq 50); do
    s=$(service_state)
    case $s in *"also held by the account 'nobody'"*) break ;; esac
    sleep 0.2
done
case $s in "active, "*"on line; port 13012 also held by the account 'nobody'"*)
    ok "the service runs and its state names the account: $s" ;;
    *) fail "the service's state does not name nobody's socket: $s" ;; esac
case $(inside journalctl -b -u pylonwatchd --no-pager -o cat) in
    *"Port 13012 is held beside this service by the account 'nobody'"*)
        ok "the service's journal names the account beside its port" ;;
    *) fail "the service's journal does not name nobody's socket beside its port" ;;
esac
wait "$holder"
rm -f "$holder_out"
# The service looks once a minute.
gone=""
for _ in $(seq 80); do
    case $(inside journalctl -b -u pylonwatchd --no-pager -o cat) in
        *"The account 'nobody' no longer holds port 13012 beside this service"*) gone=yes; break ;;
    esac
    sleep 1
done
s=$(service_state)
[ -n "$gone" ] && case $s in *"also held"*) false ;; "active, "*"on line"*) true ;; *) false ;; esac &&
    ok "the service says when nobody's socket is gone, and its state no longer names it: $s" ||
    fail "after nobody's socket ended: said gone '$gone', state $s"
inside systemctl poweroff >/dev/null 2>&1
container_ends
rm -f "$squat_unit" "$root/etc/systemd/system/multi-user.target.wants/pw-check-squat.service"

echo "screenshots: ${shown[*]}"
[ "$failures" -eq 0 ] && echo "all checks ok" || echo "$failures check(s) failed"
exit $((failures > 0))
