#!/usr/bin/env bash
# Builds the Debian package from the build with `cpack -G DEB` into a fresh
# temporary folder and checks it: the files the system service needs, the
# configuration files, the maintainer scripts that create the account and
# enable the service, and lintian, which must report no error.
#
# Usage: check-package.sh <build-dir>
set -uo pipefail

build=${1:?usage: check-package.sh <build-dir>}
work=$(mktemp -d "${TMPDIR:-/tmp}/pw-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
checks=0
pass() { checks=$((checks + 1)); echo "ok    $*"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "FAIL  $*"; }
for tool in cpack dpkg-deb lintian; do
    command -v "$tool" >/dev/null && continue
    echo "FAIL  $tool is missing (scripts/install-deps.sh installs it)"
    exit 1
done

if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") \
    >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL  cpack -G DEB"
    exit 1
fi
debs=("$work"/out/pylonwatch_*.deb)
deb=${debs[0]}
[[ -f $deb ]] && pass "cpack -G DEB made ${deb##*/}" || { fail "no .deb in $work/out"; exit 1; }

dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/bin/pylonwatchd /lib/systemd/system/pylonwatchd.service \
    /lib/systemd/system/pylonwatchd.socket /lib/systemd/system/pylonwatchd-seal.service \
    /usr/lib/systemd/user/pylonwatchd.service /etc/pylonwatch/pylonwatchd.conf \
    /usr/share/polkit-1/rules.d/60-pylonwatch.rules \
    /usr/share/polkit-1/rules.d/61-pylonwatch-poweroff.rules; do
    grep -qx -- "$f" "$work/contents" && pass "holds $f" || fail "lacks $f"
done
grep -q '^/usr/share/man/man8/pylonwatchd\.8\(\.gz\)\?$' "$work/contents" &&
    pass "holds the manual page pylonwatchd(8)" || fail "lacks the manual page pylonwatchd(8)"

dpkg-deb -e "$deb" "$work/control"
grep -qx /etc/pylonwatch/pylonwatchd.conf "$work/control/conffiles" &&
    pass "pylonwatchd.conf is a conffile" || fail "pylonwatchd.conf is not in conffiles"
grep -q '^Depends:.*\badduser\b' "$work/control/control" && pass "depends on adduser" ||
    fail "does not depend on adduser, which postinst calls"
grep -q '^Depends:.*\bpolkitd\b' "$work/control/control" && pass "depends on polkitd" ||
    fail "does not depend on polkitd, without which logind lets the service power nothing off"
grep -q '^Recommends:.*\bqt6-wayland\b' "$work/control/control" &&
    pass "recommends qt6-wayland" ||
    fail "does not recommend qt6-wayland, Qt's platform plug-in for a Wayland desktop"
# key script, pattern, what it shows
while IFS='|' read -r script pattern what; do
    grep -q -- "$pattern" "$work/control/$script" && pass "$script $what" ||
        fail "$script does not $what (no '$pattern')"
done <<'EOF'
postinst|adduser --system|creates the system account pylonwatch
postinst|addgroup --system --quiet pylonwatch$|creates the group pylonwatch
postinst|addgroup --system --quiet pylonwatch-poweroff|creates the opt-in group pylonwatch-poweroff
postinst|for unit in pylonwatchd.socket pylonwatchd.service|enables the socket unit and the system service
postinst|deb-systemd-helper enable "$unit"|enables each unit on a first installation
postinst|deb-systemd-invoke start pylonwatchd.socket|starts the socket unit of the service port
postinst|deb-systemd-invoke "$action" pylonwatchd.service|starts the system service
prerm|deb-systemd-invoke stop pylonwatchd.socket pylonwatchd.service|stops both on removal
postrm|rm -rf /var/lib/pylonwatch|removes its state on purge
postrm|deb-systemd-helper purge pylonwatchd.socket pylonwatchd.service|forgets both on purge
EOF
# The socket unit is started before the service, which takes the port from it.
socket_at=$(grep -n 'deb-systemd-invoke start pylonwatchd.socket' "$work/control/postinst" | cut -d: -f1)
service_at=$(grep -n 'deb-systemd-invoke "$action" pylonwatchd.service' "$work/control/postinst" | cut -d: -f1)
if [[ -n $socket_at && -n $service_at ]] && ((socket_at < service_at)); then
    pass "postinst starts the socket unit before the service"
else
    fail "postinst does not start the socket unit before the service"
fi
# The user unit stays off: no script enables it.
if grep -q -- '--user' "$work/control/postinst"; then
    fail "postinst touches the user unit"
else
    pass "postinst leaves the user unit off"
fi
for script in postinst prerm postrm; do
    sh -n "$work/control/$script" && pass "$script is valid sh" || fail "$script: syntax error"
done

lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1
if grep -q '^E:' "$work/lintian.txt"; then
    fail "lintian reports errors:"$'\n'"$(grep '^E:' "$work/lintian.txt")"
else
    pass "lintian reports no error ($(grep -c '^W:' "$work/lintian.txt") warnings)"
fi
sed 's/^/      /' "$work/lintian.txt"

echo
echo "$((checks - failures)) passed, $failures failed"
((failures == 0))
