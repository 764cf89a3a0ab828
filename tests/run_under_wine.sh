#!/bin/sh
# Runs a QtTest program under Wine and shows its log: QtTest's log does not
# reach a pipe from a Windows program under Wine, so it goes to a file,
# which is printed afterwards. The program's exit status is kept.
#   run_under_wine.sh PROGRAM.exe [TEST FUNCTION...]
log=$(mktemp)
trap 'rm -f "$log"' EXIT
program=$1
shift
/usr/lib/wine/wine64 "$program" -o "Z:$log,txt" "$@"
status=$?
cat "$log"
exit $status
