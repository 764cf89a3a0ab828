#!/usr/bin/env bash
# The real torvane-gui.exe under Wine, driven from the keyboard as a user
# would, on the (virtual) X display of the test run and under a window
# manager: the main window shows its caption; a listing goes through
# cmd.exe and a stand-in perl.exe into the New page; a
# download starts the stand-in in a console window with the arguments the
# page composed; the viewer loads a file and saves it back with CR LF line
# breaks; closing the window deletes output.txt; a listing whose script
# fails is said to run, then said to have failed, on the screen; with the
# pipe of its error output held by a process outside its job, the failure
# is said and closing the window ends the program; killed with
# "taskkill /f", the program takes its running listing along; at the
# session's end (wineboot --end-session) with unsaved edits, "Sim" writes
# them and the session ends, while a save that must ask stops it. Leaves
# screenshots of the listing, of the viewer, and of a running and a failed
# listing.
#   check_windows_program.sh PROGRAM.exe STAND-IN-perl.exe SCREENSHOT.png
set -euo pipefail
program=$1
stub=$2
shot=$3
wine=/usr/lib/wine/wine64
title='Torvane GUI v1.1 (script >= v1.6)'

work=$(mktemp -d)
cleanup() {
  kill "${app:-}" "${manager:-}" "${holder:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir bin
cp "$stub" bin/perl.exe
: >script.pl
printf 'http://v/1\nhttp://v/2\n' >lista.txt
: >release

# A failure leaves a screenshot of the screen and the names of its
# windows, to tell what the program showed then.
fail() {
  echo "FAIL: $*" >&2
  import -window root "${shot%.png}-failed.png" 2>/dev/null &&
    echo "the screen then: ${shot%.png}-failed.png" >&2
  echo "its windows: $(xwininfo -root -tree 2>/dev/null | grep -o '"[^"]*"' | sort -u | tr '\n' ' ')" >&2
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
hex_args() { [ -s args ] && while read -r line; do printf '%s' "$line" | xxd -r -p; echo; done <args; }
keys() { xdotool key --delay 80 "$@"; sleep 0.3; }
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

. "$(dirname "$0")/window_manager.sh"
start_window_manager || fail "no window manager"

# Wine hands WINEPATH to Windows programs as the head of their PATH.
WINEPATH="Z:$work\\bin" TORVANE_FIXTURE_ARGS="Z:$work/args" TORVANE_FIXTURE_HOLD="Z:$work/release" \
  "$wine" "$program" &
app=$!
shown() { xdotool search --onlyvisible --name "^$(printf '%s' "$title" | sed 's/[()]/\\&/g')\$" >/dev/null; }
wait_until shown || fail "the main window did not show under its caption"
window=$(xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' | sed -n 1p)
take_keys "$window"
echo "ok: the main window shows: $title"

# New page (Ctrl+Tab three times from the tab strip), "Recente", then the
# listing in the page's memo, read through the clipboard.
keys ctrl+Tab ctrl+Tab ctrl+Tab Tab Tab space
wait_until test -s args || fail "the listing did not start"
[ "$(hex_args)" = "$(printf 'script.pl\n--new\n--page\n1')" ] || fail "listing arguments: $(hex_args)"
listing=$'listing line 1 of 3\nlisting line 2 of 3\nlisting line 3 of 3\nend of listing\n'
memo_text() {
  keys shift+Tab ctrl+a ctrl+c Tab
  [ "$(xclip -o -selection clipboard 2>/dev/null)"$'\n' = "$listing" ]
}
wait_until memo_text || fail "the listing did not reach the New page: $(xclip -o -selection clipboard 2>&1)"
echo "ok: a listing reached the New page"
import -window root "$shot"

# Url page, an address, "Baixar": the stand-in waits in its console.
rm -f args release
keys ctrl+shift+Tab ctrl+shift+Tab Tab
xdotool type --delay 50 'http://v/a b'
keys Tab space
wait_until test -s args || fail "the download did not start"
[ "$(hex_args)" = "$(printf 'script.pl\n--url\nhttp://v/a b\n--down')" ] || fail "download arguments: $(hex_args)"
console() { xwininfo -root -tree | grep -v -e "$title" -e 'Default IME' | grep -ci 'cmd\|perl\|console' >/dev/null; }
wait_until console || fail "no console window: $(xwininfo -root -tree | grep '"')"
echo "ok: a download runs in a console: $(xwininfo -root -tree | grep -i 'cmd\|perl\|console' | sed -n 1p | sed 's/^ *//')"
: >release

# File page, "lista.txt", "Ver Arquivo"; in the viewer, Tab to "Salvar".
take_keys "$window"
keys ctrl+Tab Tab
xdotool type --delay 50 'lista.txt'
keys Tab Tab space
viewer() { xdotool search --onlyvisible --name '^View$' >/dev/null; }
wait_until viewer || fail "the viewer did not show"
take_keys "$(xdotool search --onlyvisible --name '^View$' | sed -n 1p)"
# A line typed on the last, empty line; the lines read keep their LF.
keys ctrl+End
xdotool type --delay 50 'http://v/3'
keys Tab space
saved() { [ "$(od -An -c lista.txt | tr -s ' ')" = "$(printf 'http://v/1\nhttp://v/2\nhttp://v/3' | od -An -c | tr -s ' ')" ]; }
wait_until saved || fail "the viewer did not save keeping the file's LF line breaks: $(od -c lista.txt)"
echo "ok: the viewer saved its file, its lines keeping their LF line breaks"
import -window root "${shot%.png}-viewer.png"

# Closing the main window ends the program and deletes the relay file.
wmctrl -c "$title"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "the program did not end"
[ ! -e output.txt ] || fail "output.txt was left behind"
echo "ok: closing the window deleted output.txt"

# A listing whose script fails: said to run, then said to have failed, on
# the screen (the screenshots show it). Then a listing held running, and
# the program killed as "taskkill /f" kills it: the stand-in goes too.
start_listing() {
  rm -f release listing.pids
  WINEPATH="Z:$work\\bin" TORVANE_FIXTURE_HOLD="Z:$work/release" TORVANE_FIXTURE_PIDS="Z:$work/listing.pids" \
    env "$@" "$wine" "$program" &
  app=$!
  wait_until shown || fail "the main window did not show"
  window=$(xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' | sed -n 1p)
  take_keys "$window"
  keys ctrl+Tab ctrl+Tab ctrl+Tab Tab Tab space
  wait_until test -s listing.pids || fail "the listing did not start"
}
# The listing's cmd.exe, the stand-in and the stand-in's child.
stand_ins() { pgrep -f 'script\.pl --new|fixture-child' >/dev/null; }
start_listing TORVANE_FIXTURE_STATUS=2
import -window root "${shot%.png}-listing-running.png"
: >release
no_stand_in() { ! stand_ins; }
wait_until no_stand_in || fail "the failing stand-in did not end: $(pgrep -af 'script\.pl --new|fixture-child')"
# The window hears of the end within a tenth of a second; a paint later.
sleep 1
import -window root "${shot%.png}-listing-failed.png"
wmctrl -c "$title"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "the program did not end"
echo "ok: a failing listing: screenshots of it running and failed"

# A process outside the listing's job holds the pipe of its error output,
# which then never ends: the listing's failure is said all the same (in the
# console's code page as it was written, its status as the console says
# it), and closing the window ends the program at once.
printf 'aviso: %s\n' "$(printf 'w%.0s' $(seq 150))" >errors.bin
printf 'pre\207o inv\240lido\r\nERRO FATAL: acesso negado (403)\r\n' >>errors.bin
rm -f holder.pid holder.release
TORVANE_FIXTURE_HOLD="Z:$work/holder.release" "$wine" bin/perl.exe --fixture-holder "Z:$work/holder.pid" &
holder=$!
wait_until test -s holder.pid || fail "the pipe's holder did not start"
start_listing TORVANE_FIXTURE_STATUS=-1073741819 TORVANE_FIXTURE_ERROR_FILE="Z:$work/errors.bin" \
  TORVANE_FIXTURE_LEND_TO="$(tr -d '\r\n' <holder.pid)"
: >release
wait_until no_stand_in || fail "the failing stand-in did not end: $(pgrep -af 'script\.pl --new|fixture-child')"
sleep 1
import -window root "${shot%.png}-listing-pipe-held.png"
wmctrl -c "$title"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "with its pipe held outside the job, the program did not end"
: >holder.release
wait "$holder" 2>/dev/null || true
echo "ok: a pipe held outside the listing's job: the failure is said and closing ends the program"

start_listing
stand_ins || fail "no stand-in runs for the listing"
"$wine" taskkill /f /im torvane-gui.exe >/dev/null 2>&1 || fail "taskkill failed"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "the program was not killed"
for _ in $(seq 50); do stand_ins || break; sleep 0.1; done
stand_ins && fail "killed, the program left its listing running: $(pgrep -af 'script\.pl --new|fixture-child')"
echo "ok: killed with taskkill /f, the program took its listing along"

# Windows' session end with unsaved edits in the viewer: the program asks
# as Windows programs ask; "Sim" writes the text and lets the session end,
# the program going with it. A save that must ask first (the file changed
# by another program meanwhile) stops the end instead, and a box says why.
view_and_edit() {
  # The windows of a program that has just ended may be on the display a
  # moment longer: the keys must go to the new program's.
  wait_until bash -c "! xdotool search --onlyvisible --name '^Torvane GUI' >/dev/null" ||
    fail "the windows of the program before did not go"
  "$wine" "$program" &
  app=$!
  wait_until shown || fail "the main window did not show"
  window=$(xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' | sed -n 1p)
  take_keys "$window"
  keys ctrl+Tab ctrl+Tab Tab
  xdotool type --delay 50 'lista.txt'
  keys Tab Tab space
  wait_until viewer || fail "the viewer did not show"
  take_keys "$(xdotool search --onlyvisible --name '^View$' | sed -n 1p)"
  keys ctrl+End
  xdotool type --delay 50 'mine'
  sleep 0.3
}
# The program's boxes carry the application's title, as does the 1x1
# window of the application's own that owns the program's windows.
boxes() {
  local window
  for window in $(xdotool search --onlyvisible --name '^Torvane GUI$'); do
    [ "$(xwininfo -id "$window" 2>/dev/null | sed -n 's/^ *Width: //p')" -gt 1 ] 2>/dev/null && echo "$window"
  done
}
asking() { [ -n "$(boxes)" ]; }
# Keys to the box the program shows, once Wine has made it the foreground.
answer_box() { take_keys "$(boxes | sed -n 1p)"; keys "$@"; }
printf 'http://v/1\r\nhttp://v/2\r\n' >lista.txt
view_and_edit
"$wine" wineboot --end-session >/dev/null 2>&1 &
ending=$!
wait_until asking || fail "the session's end asked nothing about the unsaved edits"
import -window root "${shot%.png}-session-end.png"
# Enter: "Sim".
answer_box Return
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "\"Sim\" at the session's end: the program stayed"
wait "$ending" 2>/dev/null || true
[ "$(od -An -c lista.txt | tr -s ' ')" = "$(printf 'http://v/1\r\nhttp://v/2\r\nmine' | od -An -c | tr -s ' ')" ] ||
  fail "\"Sim\" at the session's end did not write the text: $(od -c lista.txt)"
echo "ok: the session's end with unsaved edits: \"Sim\" wrote the text and the session ended"

printf 'http://v/1\r\nhttp://v/2\r\n' >lista.txt
view_and_edit
printf 'changed elsewhere\r\n' >lista.txt
"$wine" wineboot --end-session >/dev/null 2>&1 &
ending=$!
wait_until asking || fail "the session's end asked nothing about the unsaved edits"
answer_box Return
# The save's own question and the box that says why the session goes on.
two_boxes() { [ "$(boxes | wc -l)" -ge 2 ]; }
wait_until two_boxes || fail "a save that asks at the session's end: the boxes did not show"
wait "$ending" 2>/dev/null && fail "a save that asks at the session's end: the session ended all the same"
kill -0 "$app" 2>/dev/null || fail "a save that asks at the session's end: the program ended"
[ "$(cat lista.txt)" = "$(printf 'changed elsewhere\r\n')" ] || fail "the file changed elsewhere was replaced unasked"
import -window root "${shot%.png}-session-stopped.png"
"$wine" taskkill /f /im torvane-gui.exe >/dev/null 2>&1 || true
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "the program was not killed"
# Killed, the program leaves the copy of the edits it kept in the
# background, which the next showing of lista.txt would tell of (the keep
# check shows that): removed here, as the user would once told.
rm -f "$WINEPREFIX/drive_c/users/$USER/AppData/Local/Torvane GUI/lista (recuperado "*
echo "ok: the session's end with a save that must ask: the end is stopped and the boxes say why"

# At 144 DPI both windows grow alike: the viewer keeps its design's width
# beside the main window's (600 to 562), instead of coming out narrower.
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
"$wine" reg add 'HKEY_CURRENT_CONFIG\Software\Fonts' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
restore_dpi() {
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
  "$wine" reg add 'HKEY_CURRENT_CONFIG\Software\Fonts' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
}
trap 'restore_dpi; cleanup' EXIT
"$wine" "$program" &
app=$!
wait_until shown || fail "the main window did not show at 144 DPI"
window=$(xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' | sed -n 1p)
take_keys "$window"
keys ctrl+Tab ctrl+Tab Tab
xdotool type --delay 50 'lista.txt'
keys Tab Tab space
wait_until viewer || fail "the viewer did not show at 144 DPI"
width() { xwininfo -id "$1" | sed -n 's/^ *Width: //p'; }
main_width=$(width "$window")
viewer_width=$(width "$(xdotool search --onlyvisible --name '^View$' | sed -n 1p)")
# Within one part in a hundred of 600/562.
(( viewer_width * 562 * 100 >= main_width * 600 * 99 && viewer_width * 562 * 100 <= main_width * 600 * 101 )) ||
  fail "at 144 DPI the viewer is $viewer_width wide beside a main window $main_width wide"
import -window root "${shot%.png}-144dpi.png"
wmctrl -c "$title"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "the program did not end at 144 DPI"
echo "ok: at 144 DPI both windows grow alike: main window $main_width wide, viewer $viewer_width"
start_listing TORVANE_FIXTURE_STATUS=2 TORVANE_FIXTURE_ERROR_FILE="Z:$work/errors.bin"
: >release
wait_until no_stand_in || fail "the failing stand-in did not end at 144 DPI"
sleep 1
import -window root "${shot%.png}-listing-failed-144dpi.png"
wmctrl -c "$title"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "the program did not end at 144 DPI"
echo "ok: at 144 DPI a failed listing's note: screenshot"
