#!/usr/bin/env bash
# Installs, with apt-get, whatever the build, the tests and the demo need and
# is not there yet. Safe to run again: it does nothing when all is present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-dev
    iproute2 procps
    xvfb xauth fonts-liberation fonts-dejavu-core
    desktop-file-utils appstream man-db systemd dpkg-dev file ccache
    # The package test checks the .deb with lintian; the polkit rules run in
    # duktape, polkitd's JavaScript engine.
    lintian duktape
    # sd-bus for logind; the tests of logind and of notifications run a private
    # bus with a mock service.
    libsystemd-dev dbus dbus-daemon python3-dbusmock
    # A real upsd with the dummy-ups driver for the NUT tests.
    nut-server
    # The window's app id under a real Wayland compositor (weston's headless
    # back end), through Qt's Wayland plug-in, which the package recommends.
    weston qt6-wayland
    # Windows of other accounts in the tests: setpriv and adduser for the
    # accounts, xwininfo to see a dialog of the real program open.
    util-linux adduser x11-utils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Run this command as root, or install them with: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
