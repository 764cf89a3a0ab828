#!/usr/bin/env bash
# The real torvane-gui.exe under Wine, driven from the keyboard as a user
# would: edits typed in the viewer are kept in the background in the
# user's %LOCALAPPDATA%\Torvane GUI (C:\users\João\AppData\Local under the
# tests' Wine), so that an end the program does not survive loses no more
# than the last seconds of typing: the session's end (wineboot) ending it
# while its question about the edits is left unanswered, once the user has
# picked Wine's "Terminate Process" (Windows' "Shut down anyway"), and
# "taskkill /f". Started again,
# showing the file tells of the copy; "Sim" shows the edits, and the file
# keeps its text. In code page 1252 and again in 1251, which cannot write
# the profile's name. Leaves screenshots of the boxes.
#   check_windows_keep.sh PROGRAM.exe SCREENSHOT.png
set -euo pipefail
program=$1
shot=$2
wine=/usr/lib/wine/wine64
title='Torvane GUI v1.1 (script >= v1.6)'
state="$WINEPREFIX/drive_c/users/$USER/AppData/Local/Torvane GUI"

work=$(mktemp -d)
cleanup() {
  kill "${app:-}" "${manager:-}" "${ending:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

fail() {
  echo "FAIL: $*" >&2
  import -window root "${shot%.png}-failed.png" 2>/dev/null && echo "the screen then: ${shot%.png}-failed.png" >&2
  echo "its windows: $(xwininfo -root -tree 2>/dev/null | grep -o '"[^"]*"' | sort -u | tr '\n' ' ')" >&2
  echo "the state folder: $(ls -la "$state" 2>&1)" >&2
  exit 1
}
# Waits up to about twenty seconds for a condition.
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
main_window() { xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' | sed -n 1p; }
shown() { [ -n "$(main_window)" ]; }
viewer_window() { xdotool search --onlyvisible --name '^View$' | sed -n 1p; }
viewer() { [ -n "$(viewer_window)" ]; }
# The program's boxes carry the application's title, as does the 1x1
# window of the application's own that owns the program's windows.
boxes() {
  local window
  for window in $(xdotool search --onlyvisible --name '^Torvane GUI$' 2>/dev/null); do
    [ "$(xwininfo -id "$window" 2>/dev/null | sed -n 's/^ *Width: //p')" -gt 1 ] 2>/dev/null && echo "$window"
  done
}
asking() { [ -n "$(boxes)" ]; }
# The box's text, copied as Windows message boxes copy theirs.
box_text() {
  xclip -selection clipboard -i </dev/null
  take_keys "$(boxes | sed -n 1p)"
  keys ctrl+c
  xclip -o -selection clipboard 2>/dev/null | tr -d '\r'
}
# The viewer's text, through the clipboard.
viewer_text() {
  xclip -selection clipboard -i </dev/null
  take_keys "$(viewer_window)"
  keys ctrl+Home ctrl+a ctrl+c
  xclip -o -selection clipboard 2>/dev/null | tr -d '\r'
}
gone() { ! kill -0 "$app" 2>/dev/null; }
# Starts the program in the locale given and shows lista.txt in the viewer.
# The windows of a program that has just ended may be on the display a
# moment longer: the keys must go to the new program's.
view() {
  wait_until bash -c "! xdotool search --onlyvisible --name '^Torvane GUI' >/dev/null" ||
    fail "the windows of the program before did not go"
  env "$@" "$wine" "$program" &
  app=$!
  wait_until shown || fail "the main window did not show"
  take_keys "$(main_window)"
  keys ctrl+Tab ctrl+Tab Tab
  xdotool type --delay 50 'lista.txt'
  keys Tab Tab space
  wait_until viewer || fail "the viewer did not show"
}
# The background copy of lista.txt's edits, once one holds them.
holds_edits() { grep -lF -- "$1" "$state"/'lista (recuperado '*')'.txt >/dev/null 2>&1; }

. "$(dirname "$0")/window_manager.sh"
start_window_manager || fail "no window manager"

printf 'http://v/1\r\n' >lista.txt
for locale in C.UTF-8:1252 ru_RU.UTF-8:1251; do
  code_page=${locale#*:}
  for end in session taskkill; do
    typed="mine, $end, $code_page"
    view LANG="${locale%:*}" LC_ALL="${locale%:*}"
    take_keys "$(viewer_window)"
    keys ctrl+End
    xdotool type --delay 50 "$typed"
    wait_until holds_edits "$typed" || fail "code page $code_page: the edits were not kept in \"$state\""
    if [ "$end" = session ]; then
      # The session's end asks about the edits; nobody answers, and after a
      # while the system offers to end the program all the same, which the
      # user takes ("Terminate Process", Windows' "Shut down anyway").
      "$wine" wineboot --end-session --force >/dev/null 2>&1 &
      ending=$!
      waiting() { xdotool search --onlyvisible --name '^Waiting for Program$' >/dev/null 2>&1; }
      wait_until waiting || fail "code page $code_page: the session's end did not offer to end the program"
      import -window root "${shot%.png}-session-waits-$code_page.png"
      take_keys "$(xdotool search --onlyvisible --name '^Waiting for Program$' | sed -n 1p)"
      # From "Cancel", where the focus rests, to "Terminate Process".
      keys shift+Tab space
    else
      "$wine" taskkill /f /im torvane-gui.exe >/dev/null 2>&1 || fail "taskkill failed"
    fi
    wait_until gone || fail "code page $code_page, $end: the program did not end"
    [ "$end" = session ] && { wait "$ending" 2>/dev/null || true; }
    [ "$(cat lista.txt)" = "$(printf 'http://v/1\r\n')" ] || fail "the file was changed: $(od -c lista.txt)"

    # Started again: the copy is told, named where it lies; "Sim" shows
    # the edits, and the file and the copy stay as they were.
    view LANG="${locale%:*}" LC_ALL="${locale%:*}"
    wait_until asking || fail "code page $code_page, $end: showing the file again did not tell of the copy"
    said=$(box_text)
    case "$said" in
      *'Há uma cópia de alterações não salvas de "lista.txt"'*"C:\\users\\$USER\\AppData\\Local\\Torvane GUI\\lista (recuperado "*) ;;
      *) fail "code page $code_page, $end: the copy is not told as it should be: $said" ;;
    esac
    import -window root "${shot%.png}-$end-$code_page.png"
    keys Return
    shows() { viewer_text | grep -cF -- "$typed" >/dev/null; }
    wait_until shows || fail "code page $code_page, $end: opening the copy did not show the edits"
    [ "$(cat lista.txt)" = "$(printf 'http://v/1\r\n')" ] || fail "the file was changed: $(od -c lista.txt)"
    holds_edits "$typed" || fail "code page $code_page, $end: the copy was removed unasked"
    wmctrl -c "$title"
    wait_until gone || fail "the program did not end"
    # The copy is the user's to remove: done here, so that the next round
    # tells of its own only.
    rm -f "$state"/'lista (recuperado '*
    echo "ok: code page $code_page, $end: the copy of the edits was told at the next showing and showed them"
  done
done
