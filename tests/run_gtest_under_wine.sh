#!/bin/sh
# Runs a GoogleTest program under Wine, as run_under_wine.sh runs a QtTest
# one: a program that has begun its tests has printed GoogleTest's
# "[==========] Running" line. When Wine ends it before that, before any
# of its code has run, the run says so and starts it once more; a program
# that fails again so, or that failed once it had begun, fails its test.
#   run_gtest_under_wine.sh PROGRAM.exe [ARGUMENT...]
out=$(mktemp)
trap 'rm -f "$out"' EXIT
begun() { grep -c '^\[==========\] Running' "$out" >/dev/null; }
run() {
  started=$(date +%s%N)
  /usr/lib/wine/wine64 "$@" >"$out"
  status=$?
  took=$(( ($(date +%s%N) - started) / 1000000 ))
}
run "$@"
if ! begun; then
  cat "$out"
  echo "Wine ended $1 after $took ms with status $status before the program began its tests:" \
       "Wine's failure, not the program's; once more." >&2
  run "$@"
  if ! begun; then
    echo "Wine ended $1 again, after $took ms with status $status, before it began its tests: a failure of its own, or of its build." >&2
    [ "$status" -ne 0 ] || status=1
  fi
fi
cat "$out"
exit $status
