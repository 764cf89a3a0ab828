# Sourced by the Linux checks that drive the real program on the virtual X
# display of their test run, after they have set work (their own temporary
# folder, the current one) and here (the tests folder), and shot (a
# screenshot's name) where they leave screenshots. With check_helpers.sh.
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

. "$here/check_helpers.sh"

# The names and texts a screen reader finds in the program's windows.
names() { "$here/atspi_names.py" 'Torvane GUI' 2>"$work/atspi.err" || true; }
finds() { names | grep -cF -- "$1" >/dev/null; }

shown() { xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' >/dev/null 2>&1; }
viewer() { xdotool search --onlyvisible --name '^View$' >/dev/null 2>&1; }

# A process that has ended, reaped or not.
gone() { [ ! -e "/proc/$1" ] || grep -c ') Z' "/proc/$1/stat" >/dev/null 2>&1; }
all_gone() { for pid in "$@"; do gone "$pid" || return 1; done; }
