# Sourced by every check that drives a program on a virtual X display, after
# it has set work (its own temporary folder) and, where it leaves
# screenshots, shot (a screenshot's name).

# A failure leaves a screenshot of the screen and the names of its windows,
# to tell what the program showed then, and what the check itself adds
# (a function on_failure, where it has one).
fail() {
  echo "FAIL: $*" >&2
  if [ -n "${shot:-}" ] && import -window root "${shot%.png}-failed.png" 2>/dev/null; then
    echo "the screen then: ${shot%.png}-failed.png" >&2
  fi
  echo "its windows: $(xwininfo -root -tree 2>/dev/null | grep -o '"[^"]*"' | sort -u | tr '\n' ' ')" >&2
  [ ! -s "$work/atspi.err" ] || echo "the screen reader's last error: $(tail -n 3 "$work/atspi.err")" >&2
  if declare -F on_failure >/dev/null; then
    on_failure >&2 || true
  fi
  exit 1
}

# Waits up to about tries tenths of a second for a condition.
within() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
wait_until() { within 200 "$@"; }

# Keys to the window that has the focus, given the time to arrive.
keys() { xdotool key --delay 80 "$@"; sleep 0.3; }
