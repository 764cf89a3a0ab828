#!/bin/sh
# Runs a QtTest program under Wine and shows its log: QtTest's log does not
# reach a pipe from a Windows program under Wine, so it goes to a file,
# which is printed afterwards. The program's exit status is kept.
#
# A program that has begun its tests has written the log's first line.
# Now and then Wine ends a program before that, before any of its code has
# run: in a few milliseconds, with a status and no word (a server that is
# going away as the program connects, a prefix being updated). That is
# Wine's failure, not the program's: the run says so and starts the program
# once more. A program that fails again so, or that failed once it had
# begun, fails its test; and one that ends without beginning its tests never
# passes, whatever status it ended with.
#   run_under_wine.sh PROGRAM.exe [TEST FUNCTION...]
log=$(mktemp)
trap 'rm -f "$log"' EXIT
program=$1
shift
run() {
  : >"$log"
  started=$(date +%s%N)
  /usr/lib/wine/wine64 "$program" -o "Z:$log,txt" "$@"
  status=$?
  took=$(( ($(date +%s%N) - started) / 1000000 ))
}
run "$@"
if [ ! -s "$log" ]; then
  echo "Wine ended $program after $took ms with status $status before the program began its tests:" \
       "Wine's failure, not the program's; once more." >&2
  run "$@"
  if [ ! -s "$log" ]; then
    echo "Wine ended $program again, after $took ms with status $status, before it began its tests: a failure of its own, or of its build." >&2
    [ "$status" -ne 0 ] || status=1
  fi
fi
cat "$log"
exit $status
