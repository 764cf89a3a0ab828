#!/usr/bin/env bash
# The real torvane-gui.exe under Wine speaks Portuguese, on the (virtual) X
# display of the test run and under a window manager, driven from the
# keyboard as a user would:
# - Qt's own texts: the right-click menu of a text field (the Menu key) and
#   of the viewer's text (a right click), on screenshots, as nothing under Wine reads Qt's
#   menus to a screen reader's bus;
# - the program's own reason for what is not a plain file (the device NUL
#   named on the File page) is Portuguese after the fixed English
#   beginning, and a missing file's reason is Windows' own, in Windows'
#   code page 1252 and again in 1251 (Wine in a Russian locale). The error
#   box's text is read as Windows users copy it, with Ctrl+C.
# Leaves screenshots of the menus and boxes.
#   check_windows_language.sh PROGRAM.exe SCREENSHOT.png
set -euo pipefail
program=$1
shot=$2
wine=/usr/lib/wine/wine64
title='Torvane GUI v1.1 (script >= v1.6)'

work=$(mktemp -d)
cleanup() {
  kill "${app:-}" "${manager:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
printf 'http://v/1\n' >lista.txt

fail() {
  echo "FAIL: $*" >&2
  import -window root "${shot%.png}-failed.png" 2>/dev/null && echo "the screen then: ${shot%.png}-failed.png" >&2
  echo "its windows: $(xwininfo -root -tree 2>/dev/null | grep -o '"[^"]*"' | sort -u | tr '\n' ' ')" >&2
  exit 1
}
wait_until() {
  for _ in $(seq 200); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
keys() { xdotool key --delay 80 "$@"; sleep 0.3; }
# Keys sent before Wine has made a window the foreground can go nowhere: a
# click on its bottom-left corner, where no control takes the focus, makes
# it so.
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
viewer() { xdotool search --onlyvisible --name '^View$' >/dev/null 2>&1; }
box() { xdotool search --onlyvisible --name '^Torvane GUI$' >/dev/null 2>&1; }
start() {
  env "$@" "$wine" "$program" &
  app=$!
  wait_until shown || fail "the main window did not show"
  take_keys "$(main_window)"
}
close() {
  wmctrl -c "$title"
  wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "the program did not end"
}
# The error box's text, copied as Windows message boxes copy theirs:
# caption, text and buttons between dashed lines.
box_text() {
  xclip -selection clipboard -i </dev/null
  take_keys "$(xdotool search --onlyvisible --name '^Torvane GUI$' | sed -n 1p)"
  keys ctrl+c
  xclip -o -selection clipboard 2>/dev/null | tr -d '\r'
}
# Shows the file named in the viewer, from the File page (from the tab
# strip of the first page).
view() {
  keys ctrl+Tab ctrl+Tab Tab
  xdotool type --delay 50 "$1"
  keys Tab Tab space
}

. "$(dirname "$0")/window_manager.sh"
start_window_manager || fail "no window manager"

# Qt's menus, in an English Wine: the Url page's field, then the viewer's
# text.
start LANG=C.UTF-8 LC_ALL=C.UTF-8
keys ctrl+Tab Tab
xdotool type --delay 50 'http://v/1'
keys Menu
sleep 1
import -window root "${shot%.png}-field-menu.png"
keys Escape
keys ctrl+shift+Tab
view lista.txt
wait_until viewer || fail "the viewer did not show"
# A right click inside the text, half way down the window.
view_window=$(xdotool search --onlyvisible --name '^View$' | sed -n 1p)
take_keys "$view_window"
xdotool mousemove --window "$view_window" 200 $(( $(xwininfo -id "$view_window" | sed -n 's/^ *Height: //p') / 2 ))
xdotool click 3
sleep 1
import -window root "${shot%.png}-viewer-menu.png"
keys Escape
wmctrl -c View
close
echo "ok: the menus of a field and of the viewer's text: ${shot%.png}-field-menu.png, ${shot%.png}-viewer-menu.png"

for locale in C.UTF-8:1252 ru_RU.UTF-8:1251; do
  code_page=${locale#*:}
  start LANG="${locale%:*}" LC_ALL="${locale%:*}"
  view NUL
  wait_until box || fail "code page $code_page: no box for NUL"
  said=$(box_text)
  case "$said" in
    *'Cannot open file "'*'\NUL". Não é um arquivo comum.'*) ;;
    *) fail "code page $code_page: NUL is not said to be no plain file: $said" ;;
  esac
  import -window root "${shot%.png}-own-reason-$code_page.png"
  keys Return
  wait_until viewer || fail "code page $code_page: the viewer did not show after the box"
  wmctrl -c View
  take_keys "$(main_window)"
  keys shift+Tab shift+Tab ctrl+a
  xdotool type --delay 50 'nada.txt'
  keys Tab Tab space
  wait_until box || fail "code page $code_page: no box for a missing file"
  missing=$(box_text)
  case "$missing" in
    *'Cannot open file "'*'\nada.txt". '?*) ;;
    *) fail "code page $code_page: a missing file is not said: $missing" ;;
  esac
  import -window root "${shot%.png}-system-reason-$code_page.png"
  keys Return
  wait_until viewer || fail "code page $code_page: the viewer did not show after the box"
  wmctrl -c View
  close
  echo "ok: code page $code_page: $(echo "$said" | grep -F 'Cannot open') / $(echo "$missing" | grep -F 'Cannot open')"
done
