#!/usr/bin/env bash
# Runs a command with Wine's server and its services already up for the
# prefix in WINEPREFIX, started with their output sent away, and stops them
# after. Otherwise the first program of a test starts them with the test's
# output as theirs, and the test runner waits for them to let it go.
#   wine-session.sh COMMAND [ARGS...]
set -uo pipefail
: "${WINEPREFIX:?}"
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
"$@"
rc=$?
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
exit $rc
