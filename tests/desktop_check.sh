# Sourced by the Linux checks that drive the real program on the virtual X
# display of their test run, after they have set work (their own temporary
# folder, the current one) and here (the tests folder), and shot (a
# screenshot's name) where they leave screenshots.
#
# The program runs as on a desktop: on this X display whatever platform the
# caller's environment names for tests without one, speaking to screen
# readers over the accessibility bus of the run's session, and keeping its
# background copies of unsaved edits in a state folder of the run's own,
# which no later run may be asked about.

unset QT_QPA_PLATFORM
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export XDG_STATE_HOME=$work/state
# The accessibility bus's socket lies in the runtime folder: one of this
# run's own, whatever other sessions of the same user do meanwhile. The bus
# starts the accessibility bus's launcher with the environment the bus was
# given, not this script's: it is told the folder too.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
dbus-update-activation-environment XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"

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
# The names and texts a screen reader finds in the program's windows.
names() { "$here/atspi_names.py" 'Torvane GUI' 2>"$work/atspi.err" || true; }
finds() { names | grep -cF -- "$1" >/dev/null; }

shown() { xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' >/dev/null 2>&1; }
viewer() { xdotool search --onlyvisible --name '^View$' >/dev/null 2>&1; }

# A process that has ended, reaped or not.
gone() { [ ! -e "/proc/$1" ] || grep -c ') Z' "/proc/$1/stat" >/dev/null 2>&1; }
all_gone() { for pid in "$@"; do gone "$pid" || return 1; done; }
