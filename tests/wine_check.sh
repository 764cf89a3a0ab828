# Sourced by the checks that drive the Windows build under Wine on the
# virtual X display of their test run, after they have set work (their own
# temporary folder), here (the tests folder) and shot (a screenshot's
# name). With check_helpers.sh.

. "$here/check_helpers.sh"

wine=/usr/lib/wine/wine64

# Makes a window the one that takes the keys. Keys sent while Wine has not
# yet made it the foreground window can go nowhere, however long the wait;
# a click always reaches the window under the pointer and makes it the
# foreground, and keys sent afterwards come after it. The click is on the
# window's bottom-left corner, where no control takes the focus (the main
# window's status bar, the viewer's background).
take_keys() {
  local height
  xdotool windowactivate --sync "$1"
  height=$(xwininfo -id "$1" | sed -n 's/^ *Height: //p')
  xdotool mousemove --window "$1" 3 $((height - 3)) click 1
  sleep 0.3
}

# The main window. A search fails when a window goes while it is being
# looked at (the viewer just closed): it is looked for again, for up to
# five seconds.
main_window() {
  local found
  for _ in $(seq 50); do
    found=$(xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' 2>/dev/null | sed -n 1p) || true
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}
shown() { [ -n "$(main_window)" ]; }
viewer_window() { xdotool search --onlyvisible --name '^View$' 2>/dev/null | sed -n 1p; }
viewer() { [ -n "$(viewer_window)" ]; }
