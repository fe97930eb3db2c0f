#!/usr/bin/env bash
# Installs the build into a fresh temporary prefix and checks that every file a
# desktop needs is there and valid: the programs, the menu and autostart
# entries, the AppStream data, the icons, the systemd user unit and the manual
# pages.
#
# Usage: check-install.sh <build-dir>
# The install directories, relative to the prefix, come from the environment
# (set by ctest): PW_BINDIR PW_DATADIR PW_MANDIR PW_SYSCONFDIR PW_UNITDIR
# PW_SYSTEM_UNITDIR.
set -uo pipefail

build=${1:?usage: check-install.sh <build-dir>}
: "${PW_BINDIR:=bin}" "${PW_DATADIR:=share}" "${PW_MANDIR:=share/man}"
: "${PW_SYSCONFDIR:=etc}" "${PW_UNITDIR:=lib/systemd/user}"
: "${PW_SYSTEM_UNITDIR:=lib/systemd/system}"
app_id=org.pylonwatch.Pylonwatch

work=$(mktemp -d "${TMPDIR:-/tmp}/pw-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

failures=0
checks=0
pass() { checks=$((checks + 1)); echo "ok    $*"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "FAIL  $*"; }
need_tool() {
    command -v "$1" >/dev/null && return 0
    echo "FAIL  $1 is missing (package $2; scripts/install-deps.sh installs it)"
    exit 1
}
need_tool desktop-file-validate desktop-file-utils
need_tool appstreamcli appstream
need_tool man man-db

# --- install -----------------------------------------------------------------
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL  cmake --install into $prefix"
    exit 1
fi
# Every file lands below the prefix: an absolute destination would write into
# the machine's own /etc or /usr.
outside=$(grep -v "^$prefix/" "$build/install_manifest.txt" || true)
if [[ -z $outside ]]; then
    pass "every installed file is below the prefix"
else
    fail "installed outside the prefix:"$'\n'"$outside"
fi

bin=$prefix/$PW_BINDIR
applications=$prefix/$PW_DATADIR/applications
autostart=$prefix/$PW_SYSCONFDIR/xdg/autostart
metainfo=$prefix/$PW_DATADIR/metainfo/$app_id.metainfo.xml
unit=$prefix/$PW_UNITDIR/pylonwatchd.service
system_unit=$prefix/$PW_SYSTEM_UNITDIR/pylonwatchd.service
socket_unit=$prefix/$PW_SYSTEM_UNITDIR/pylonwatchd.socket
seal_unit=$prefix/$PW_SYSTEM_UNITDIR/pylonwatchd-seal.service
conf=$prefix/$PW_SYSCONFDIR/pylonwatch/pylonwatchd.conf
icons=$prefix/$PW_DATADIR/icons/hicolor
sizes=(16 32 48 64 128 256)

expected=(
    "$bin/pylonwatch" "$bin/pylonwatchd"
    "$applications/$app_id.desktop" "$autostart/$app_id.desktop"
    "$metainfo" "$unit" "$system_unit" "$socket_unit" "$seal_unit" "$conf"
    "$prefix/$PW_MANDIR/man1/pylonwatch.1" "$prefix/$PW_MANDIR/man8/pylonwatchd.8"
    "$prefix/$PW_DATADIR/polkit-1/rules.d/60-pylonwatch.rules"
    "$prefix/$PW_DATADIR/polkit-1/rules.d/61-pylonwatch-poweroff.rules"
    "$prefix/$PW_DATADIR/doc/pylonwatch/LICENSE" "$prefix/$PW_DATADIR/doc/pylonwatch/copyright"
)
for s in "${sizes[@]}"; do expected+=("$icons/${s}x$s/apps/$app_id.png"); done
for f in "${expected[@]}"; do
    if [[ -s $f ]]; then pass "installed ${f#"$prefix"/}"; else fail "missing ${f#"$prefix"/}"; fi
done
for p in pylonwatch pylonwatchd; do
    [[ -x $bin/$p ]] || { fail "$p is not executable"; continue; }
    # Every shared library the installed program needs is found.
    if missing=$(ldd "$bin/$p" 2>&1 | grep 'not found'); then
        fail "$p: libraries not found:"$'\n'"$missing"
    else
        pass "$p is executable and finds its libraries"
    fi
done
# The service answers --help without a display, a port or a data directory.
if [[ -x $bin/pylonwatchd ]]; then
    if help=$("$bin/pylonwatchd" --help 2>&1) && grep -q '^Usage:' <<<"$help"; then
        pass "installed pylonwatchd --help runs"
    else
        fail "installed pylonwatchd --help does not print its usage"
    fi
fi

# --- desktop entries -----------------------------------------------------------
# The value of one key in the [Desktop Entry] group.
entry_key() {
    awk -F= -v key="$2" '/^\[/ { main = ($0 == "[Desktop Entry]") }
        main && $1 == key { sub(/^[^=]*=/, ""); print; exit }' "$1"
}
for d in "$applications/$app_id.desktop" "$autostart/$app_id.desktop"; do
    [[ -f $d ]] || continue
    name=${d#"$prefix"/}
    if out=$(desktop-file-validate "$d" 2>&1) && [[ -z $out ]]; then
        pass "desktop-file-validate $name"
    else
        fail "desktop-file-validate $name:"$'\n'"$out"
    fi
    program=$(entry_key "$d" TryExec)
    [[ -x $bin/$program ]] && pass "$name starts $program, which is installed" ||
        fail "$name: TryExec=$program is not in $bin"
    icon=$(entry_key "$d" Icon)
    [[ -f $icons/48x48/apps/$icon.png ]] && pass "$name: icon $icon is installed" ||
        fail "$name: icon $icon is not in the hicolor theme"
done
# Docks tie the window to the menu entry by it: the window's X11 instance and
# its Wayland app id are the desktop file's id.
if [[ -f $applications/$app_id.desktop ]]; then
    wm_class=$(entry_key "$applications/$app_id.desktop" StartupWMClass)
    [[ $wm_class == "$app_id" ]] && pass "menu entry's StartupWMClass is $app_id" ||
        fail "menu entry's StartupWMClass is '$wm_class', not the window's id $app_id"
fi
if [[ -f $autostart/$app_id.desktop ]]; then
    [[ $(entry_key "$autostart/$app_id.desktop" X-GNOME-Autostart-enabled) == true ]] &&
        pass "autostart entry is enabled and can be turned off" ||
        fail "autostart entry lacks X-GNOME-Autostart-enabled=true"
fi

# --- AppStream -----------------------------------------------------------------
if [[ -f $metainfo ]]; then
    if out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1); then
        pass "appstreamcli validate --no-net ${metainfo#"$prefix"/}"
    else
        fail "appstreamcli validate:"$'\n'"$out"
    fi
    grep -q '<project_license>GPL-2.0-or-later</project_license>' "$metainfo" &&
        pass "metainfo names the licence, GPL-2.0-or-later" ||
        fail "metainfo lacks <project_license>GPL-2.0-or-later</project_license>"
    launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
    [[ -f $applications/$launchable ]] && pass "metainfo launches $launchable" ||
        fail "metainfo launchable '$launchable' is not an installed desktop entry"
fi

# --- icons ---------------------------------------------------------------------
# A PNG starts with its 8-byte signature, then the IHDR chunk whose first two
# fields are the width and height, 32-bit big-endian, at bytes 16 and 20.
for s in "${sizes[@]}"; do
    png=$icons/${s}x$s/apps/$app_id.png
    [[ -f $png ]] || continue
    header=$(od -An -tx1 -N24 -v "$png" | tr -d ' \n')
    width=$((16#${header:32:8}))
    height=$((16#${header:40:8}))
    if [[ ${header:0:16} == 89504e470d0a1a0a && ${header:24:8} == 49484452 &&
        $width == "$s" && $height == "$s" ]]; then
        pass "icon ${s}x$s is a $width x $height PNG"
    else
        fail "icon ${s}x$s: not a PNG of that size (header $header)"
    fi
done

# --- systemd user unit ---------------------------------------------------------
if [[ -f $unit ]]; then
    exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
    [[ $exec_start == "$bin/pylonwatchd" ]] && pass "unit starts $exec_start" ||
        fail "unit ExecStart=$exec_start, expected $bin/pylonwatchd"
    grep -qx 'Restart=on-failure' "$unit" && pass "unit restarts on failure" ||
        fail "unit lacks Restart=on-failure"
    # systemd-analyze runs a user unit manager in test mode, which needs a
    # runtime directory of its own; some containers cannot run it at all. A
    # trivial unit tells whether it works here.
    mkdir -m 0700 "$work/run"
    analyze() { XDG_RUNTIME_DIR=$work/run systemd-analyze --user verify "$@"; }
    probe=$work/pw-probe.service
    printf '[Service]\nExecStart=/bin/true\n' >"$probe"
    if ! command -v systemd-analyze >/dev/null; then
        echo "skip  systemd-analyze verify: systemd-analyze is not installed (package systemd)"
    elif ! probe_out=$(analyze "$probe" 2>&1); then
        echo "skip  systemd-analyze verify: it cannot run here:"
        echo "$probe_out" | sed 's/^/      /'
    else
        # MANPATH lets it find the man page that Documentation= names.
        if out=$(MANPATH=$prefix/$PW_MANDIR: analyze "$unit" 2>&1) &&
            [[ -z $out ]]; then
            pass "systemd-analyze --user verify pylonwatchd.service"
        else
            fail "systemd-analyze --user verify pylonwatchd.service:"$'\n'"$out"
        fi
    fi
fi

# --- systemd system unit and the configuration file ----------------------------
# The value of a key of a unit's [Service] section.
unit_key() {
    awk -v key="$2" '/^\[/ { service = ($0 == "[Service]") }
        service && index($0, key "=") == 1 { sub(/^[^=]*=/, ""); print }' "$1"
}
if [[ -f $system_unit ]]; then
    # key, expected value, why
    while IFS='|' read -r key want why; do
        got=$(unit_key "$system_unit" "$key" | tail -n1)
        [[ $got == "$want" ]] && pass "system unit: $key=$want ($why)" ||
            fail "system unit: $key='$got', expected '$want' ($why)"
    done <<EOF
ExecStart|$bin/pylonwatchd --system|the installed program as the system service
Type|notify|ready once it holds the port
User|pylonwatch|its own account, not root
AmbientCapabilities||no capability: logind asks polkit, whose rule lets the group power off
StateDirectory|pylonwatch|/var/lib/pylonwatch
StateDirectoryMode|0755|every user's window reads CLOSEAPP.INI
RuntimeDirectory|pylonwatch|/run/pylonwatch
RuntimeDirectoryMode|0750|the control socket for the group only
RuntimeDirectoryPreserve|yes|the announced windows are still reached after a restart or a stop
ConfigurationDirectory|pylonwatch|/etc/pylonwatch
ProtectSystem|strict|the system read-only
ProtectHome|read-only|homes read-only
PrivateTmp|yes|a /tmp of its own
Restart|on-failure|restarted when it fails
EOF
    [[ -n $(unit_key "$system_unit" WatchdogSec) ]] && pass "system unit has a watchdog" ||
        fail "system unit lacks WatchdogSec="
    [[ -n $(unit_key "$system_unit" RestrictAddressFamilies) ]] &&
        pass "system unit restricts address families" ||
        fail "system unit lacks RestrictAddressFamilies="
    # wall needs its group tty, a sudo rule root: no NoNewPrivileges.
    [[ -z $(unit_key "$system_unit" NoNewPrivileges) ]] &&
        pass "system unit lets wall and sudo keep their rights" ||
        fail "system unit sets NoNewPrivileges, which takes wall's group tty away"
    grep -qx 'WantedBy=multi-user.target' "$system_unit" &&
        pass "system unit is wanted by multi-user.target" ||
        fail "system unit lacks WantedBy=multi-user.target"
    # The port comes from the socket unit, which starts first.
    grep -qx 'Requires=pylonwatchd.socket' "$system_unit" &&
        grep -qx 'After=pylonwatchd.socket' "$system_unit" &&
        pass "system unit requires its socket unit and starts after it" ||
        fail "system unit lacks Requires= and After=pylonwatchd.socket"
fi
# The value of a key of the socket unit's [Socket] section.
socket_key() {
    awk -v key="$2" '/^\[/ { sock = ($0 == "[Socket]") }
        sock && index($0, key "=") == 1 { sub(/^[^=]*=/, ""); print }' "$1"
}
if [[ -f $socket_unit ]]; then
    [[ $(socket_key "$socket_unit" ListenDatagram) == 127.0.0.1:13012 &&
        $(socket_key "$socket_unit" ListenDatagram | wc -l) == 1 ]] &&
        pass "socket unit holds 127.0.0.1:13012 only, a datagram socket" ||
        fail "socket unit: ListenDatagram='$(socket_key "$socket_unit" ListenDatagram)'," \
            "expected 127.0.0.1:13012 alone"
    [[ -n $(socket_key "$socket_unit" ReceiveBuffer) ]] &&
        pass "socket unit gives the port a receive buffer of $(socket_key "$socket_unit" ReceiveBuffer)" ||
        fail "socket unit lacks ReceiveBuffer= (a flood would crowd out other accounts)"
    [[ $(socket_key "$socket_unit" Service) == pylonwatchd.service ]] &&
        pass "socket unit passes the port to pylonwatchd.service" ||
        fail "socket unit lacks Service=pylonwatchd.service"
    grep -qx 'WantedBy=sockets.target' "$socket_unit" &&
        pass "socket unit is wanted by sockets.target (bound at boot)" ||
        fail "socket unit lacks WantedBy=sockets.target"
    grep -qx 'Wants=pylonwatchd-seal.service' "$socket_unit" &&
        pass "socket unit starts the seal of its port each time it starts" ||
        fail "socket unit lacks Wants=pylonwatchd-seal.service"
fi
# The seal: the socket unit's socket, early in the boot, before any ordinary
# service (sockets.target comes before basic.target, which they follow).
if [[ -f $seal_unit ]]; then
    while IFS='|' read -r key value what; do
        grep -qx -- "$key=$value" "$seal_unit" && pass "seal unit $what" ||
            fail "seal unit lacks $key=$value ($what)"
    done <<'EOF'
Sockets|pylonwatchd.socket|gets the socket unit's socket
DefaultDependencies|no|runs before basic.target
After|pylonwatchd.socket|runs once the socket listens
Before|sockets.target pylonwatchd.service|runs before sockets.target and the service
Type|oneshot|is done at once and inactive after
User|pylonwatch|runs as the service's account
EOF
    grep -q "^ExecStart=$prefix/$PW_BINDIR/pylonwatchd --seal-port\$" "$seal_unit" &&
        pass "seal unit runs pylonwatchd --seal-port" ||
        fail "seal unit does not run $prefix/$PW_BINDIR/pylonwatchd --seal-port"
    ! grep -q '^RemainAfterExit' "$seal_unit" &&
        pass "seal unit is inactive once it ran (the socket unit still starts the service)" ||
        fail "seal unit stays active after it ran (the socket unit would start no service)"
fi
if [[ -f $unit ]]; then
    [[ $(unit_key "$unit" Type) == notify && -n $(unit_key "$unit" WatchdogSec) ]] &&
        pass "user unit is Type=notify with a watchdog" ||
        fail "user unit lacks Type=notify or WatchdogSec="
fi
if [[ -f $conf ]]; then
    # Installed all comments: the service's defaults stand until changed.
    if grep -v '^[[:space:]]*\(#.*\)\?$' "$conf"; then
        fail "pylonwatchd.conf sets something as installed"
    else
        pass "pylonwatchd.conf is all comments"
    fi
    # Each example it shows, made real, is a setting the service knows.
    mkdir -m 0755 "$work/etc"
    sed -n 's/^#\([a-z][a-z-]* = .*\)$/\1/p' "$conf" >"$work/etc/pylonwatchd.conf"
    examples=$(wc -l <"$work/etc/pylonwatchd.conf")
    if out=$(PYLONWATCH_SYSTEM_CONFIG_DIR=$work/etc "$bin/pylonwatchd" --system --check-config 2>&1) &&
        ((examples >= 5)); then
        pass "pylonwatchd --check-config knows the $examples examples of pylonwatchd.conf"
    else
        fail "the examples of pylonwatchd.conf ($examples):"$'\n'"$out"
    fi
fi
# systemd-analyze verify of the system unit, where systemd can run it.
if [[ -f $system_unit ]]; then
    probe=$work/pw-probe-system.service
    printf '[Service]\nExecStart=/bin/true\n' >"$probe"
    if ! command -v systemd-analyze >/dev/null; then
        echo "skip  systemd-analyze verify (system): systemd-analyze is not installed"
    elif ! probe_out=$(systemd-analyze verify "$probe" 2>&1) || [[ -n $probe_out ]]; then
        echo "skip  systemd-analyze verify (system): it cannot run here:"
        echo "$probe_out" | sed 's/^/      /'
    elif out=$(MANPATH=$prefix/$PW_MANDIR: systemd-analyze verify "$system_unit" "$socket_unit" \
        "$seal_unit" 2>&1) && [[ -z $out ]]; then
        pass "systemd-analyze verify of the system unit, its socket unit and its seal"
    else
        fail "systemd-analyze verify of the system unit, its socket unit and its seal:"$'\n'"$out"
    fi
fi

# --- manual pages --------------------------------------------------------------
for page in man1/pylonwatch.1 man8/pylonwatchd.8; do
    f=$prefix/$PW_MANDIR/$page
    [[ -f $f ]] || continue
    if MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -l "$f" >"$work/page.txt" 2>"$work/page.err" &&
        [[ ! -s $work/page.err ]] && grep -q '^NAME' "$work/page.txt" &&
        [[ $(wc -l <"$work/page.txt") -gt 10 ]]; then
        pass "man --warnings -l $page renders without warnings"
    else
        fail "man --warnings -l $page:"$'\n'"$(cat "$work/page.err")"
    fi
done
# Every option that pylonwatchd --help lists has an entry of its own in the
# manual page (an entry whose .TP is missing runs into the one before it).
f=$prefix/$PW_MANDIR/man8/pylonwatchd.8
if [[ -f $f && -x $bin/pylonwatchd ]]; then
    MANWIDTH=100 MANPAGER=cat PAGER=cat man -l "$f" >"$work/page.txt" 2>/dev/null
    runs_on=()
    for option in $("$bin/pylonwatchd" --help 2>&1 | sed -n 's/^  \(--[a-z-]*\).*/\1/p'); do
        grep -qE "^       $option( |,|$)" "$work/page.txt" || runs_on+=("$option")
    done
    ((${#runs_on[@]} == 0)) && pass "pylonwatchd(8) has an entry for every option of --help" ||
        fail "pylonwatchd(8) has no entry of its own for: ${runs_on[*]}"
fi

echo
echo "$((checks - failures)) passed, $failures failed"
((failures == 0))
