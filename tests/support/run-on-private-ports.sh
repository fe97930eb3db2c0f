#!/bin/sh
# Runs a test that binds the program's fixed UDP ports so that it neither
# fails because of, nor disturbs, a pylonwatchd or pylonwatch that the user
# has running: in a network namespace of its own (loopback only) where the
# machine allows one, else in the machine's namespace when none of the ports
# is taken, else not at all (exit 77, which ctest reports as skipped).
#
#   run-on-private-ports.sh "<port> ..." <command> [<argument> ...]
#
# PW_SHARED_NETWORK=1 skips the namespace (to see the fall-back at work).
set -u
ports=$1
shift

if [ "${PW_SHARED_NETWORK:-0}" != 1 ] && command -v unshare >/dev/null 2>&1 &&
    command -v ip >/dev/null 2>&1; then
    # As root a plain namespace; otherwise one inside a user namespace, where
    # the kernel allows unprivileged ones (with --map-root-user the test sees
    # itself as root there, but its files stay this user's).
    for how in "--net" "--net --map-current-user" "--net --map-root-user"; do
        # shellcheck disable=SC2086
        if unshare $how ip link set lo up 2>/dev/null; then
            # shellcheck disable=SC2086
            exec unshare $how sh -c 'ip link set lo up && exec "$@"' sh "$@"
        fi
    done
fi

# No namespace: the machine's own loopback, unless a port is taken.
busy=""
for port in $ports; do
    hex=$(printf '%04X' "$port")
    if cat /proc/net/udp /proc/net/udp6 2>/dev/null |
        awk -v p=":$hex" 'substr($2, length($2) - 4) == p { found = 1 } END { exit !found }'; then
        busy="$busy $port"
    fi
done
if [ -n "$busy" ]; then
    echo "skipped: UDP port(s)$busy already in use on this machine (a running pylonwatchd or" \
        "pylonwatch?), and no private network namespace is available here (unshare --net" \
        "needs root or user namespaces)." >&2
    exit 77
fi
exec "$@"
