#!/usr/bin/env bash
# Runs the package's polkit rules in duktape, the JavaScript engine Debian's
# polkitd runs them in, with each account of the table below as the subject
# of each logind action, and checks the verdict: the system service's account
# powers off past locks and sessions; the group pylonwatch steers settings
# only and gets nothing here; the opt-in group pylonwatch-poweroff gets the
# power-off; nobody else gets anything.
#
# Usage: check-polkit-rules.sh <rules-dir>
set -uo pipefail

rules=${1:?usage: check-polkit-rules.sh <rules-dir>}
if ! command -v duk >/dev/null; then
    echo "FAIL  duk is missing (package duktape; scripts/install-deps.sh installs it)"
    exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/pw-polkit.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The part of polkit's rule API the rules use: addRule, Result, and a
# subject with user and isInGroup; rules are asked in file-name order and
# the first that answers decides.
cat >"$work/prelude.js" <<'EOF'
var polkit = {
    rules: [],
    Result: { YES: "yes", NO: "no", AUTH_ADMIN: "auth_admin", AUTH_SELF: "auth_self" },
    addRule: function (rule) { this.rules.push(rule); },
    log: function () {}
};
EOF
cat >"$work/ask.js" <<'EOF'
function ask(user, groups, action) {
    var subject = { user: user, local: true, active: false,
                    isInGroup: function (g) { return groups.indexOf(g) >= 0; } };
    for (var i = 0; i < polkit.rules.length; ++i) {
        var r = polkit.rules[i]({ id: action, lookup: function () { return ""; } }, subject);
        if (r !== undefined && r !== null) { return r; }
    }
    return "default";
}
var lines = CASES.split("\n");
for (var i = 0; i < lines.length; ++i) {
    if (lines[i] === "") { continue; }
    var f = lines[i].split("|");
    var groups = f[1] === "" ? [] : f[1].split(",");
    print(f[0] + "|" + f[1] + "|" + f[2] + "|" + f[3] + "|" + ask(f[0], groups, f[2]));
}
EOF

# account | its groups | action (org.freedesktop.login1. left out) | verdict
# ("default": the rules say nothing, logind's own policy decides)
cases=$(cat <<'EOF'
pylonwatch|pylonwatch|power-off|yes
pylonwatch|pylonwatch|power-off-multiple-sessions|yes
pylonwatch|pylonwatch|power-off-ignore-inhibit|yes
pylonwatch|pylonwatch|hibernate|yes
pylonwatch|pylonwatch|hibernate-ignore-inhibit|yes
pylonwatch|pylonwatch|inhibit-block-sleep|yes
pylonwatch|pylonwatch|reboot|default
pylonwatch|pylonwatch|set-wall-message|default
alice|pylonwatch|power-off|default
alice|pylonwatch|power-off-ignore-inhibit|default
alice|pylonwatch|power-off-multiple-sessions|default
alice|pylonwatch|inhibit-block-sleep|default
bob|pylonwatch-poweroff|power-off|yes
bob|pylonwatch-poweroff|power-off-ignore-inhibit|yes
bob|pylonwatch-poweroff|power-off-multiple-sessions|yes
bob|pylonwatch-poweroff|inhibit-block-sleep|yes
bob|pylonwatch-poweroff|reboot|default
carol||power-off|default
www-data|www-data|power-off|default
pylonwatch-poweroff||power-off|default
EOF
)
{
    cat "$work/prelude.js"
    for f in "$rules"/*.rules; do cat "$f"; echo; done
    printf 'var CASES = %s;\n' "$(printf '%s' "${cases//org.freedesktop.login1./}" |
        sed 's/|\([a-z-]*\)|\([a-z_]*\)$/|org.freedesktop.login1.\1|\2/' |
        awk 'BEGIN { printf "\"" } { gsub(/"/, "\\\""); printf "%s\\n", $0 } END { printf "\"" }')"
    cat "$work/ask.js"
} >"$work/run.js"

failures=0
checks=0
while IFS='|' read -r user groups action want got; do
    checks=$((checks + 1))
    if [[ $got == "$want" ]]; then
        echo "ok    ${action#org.freedesktop.login1.} for $user (groups: ${groups:-none}): $got"
    else
        failures=$((failures + 1))
        echo "FAIL  ${action#org.freedesktop.login1.} for $user (groups: ${groups:-none}): $got, expected $want"
    fi
done < <(duk "$work/run.js")
# A rule that throws ends the run early: every case must have its verdict.
want_checks=$(grep -c . <<<"$cases")
((checks == want_checks)) || {
    echo "FAIL  the rules gave $checks verdicts for $want_checks cases:"
    duk "$work/run.js"
    exit 1
}
echo
echo "$((checks - failures)) passed, $failures failed"
((failures == 0))
