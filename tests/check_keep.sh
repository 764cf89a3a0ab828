#!/usr/bin/env bash
# The real torvane-gui on Linux, driven from the keyboard as a user would:
# edits typed in the viewer are kept in the background in the user's state
# folder a few seconds after the typing stops, so that a SIGKILL, which the
# program never sees, loses nothing but those seconds; started again,
# showing the file tells of the copy, and opening it shows the edits. The
# same after SIGTERM, whose copy goes beside the file. Nothing is merged or
# deleted unasked: the file keeps its text throughout.
#   check_keep.sh PROGRAM FIXTURE-script.pl SCREENSHOT.png
set -euo pipefail
program=$1
fixture=$2
shot=$3
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
cleanup() {
  kill "${app:-}" "${manager:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
cp "$fixture" script.pl
unset QT_QPA_PLATFORM
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
dbus-update-activation-environment XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"
# The user's state folder, of this run's own.
export XDG_STATE_HOME=$work/state
state=$XDG_STATE_HOME/torvane-gui

fail() {
  echo "FAIL: $*" >&2
  import -window root "${shot%.png}-failed.png" 2>/dev/null &&
    echo "the screen then: ${shot%.png}-failed.png" >&2
  echo "its windows: $(xwininfo -root -tree 2>/dev/null | grep -o '"[^"]*"' | sort -u | tr '\n' ' ')" >&2
  echo "the state folder: $(ls -la "$state" 2>&1)" >&2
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
keys() { xdotool key --delay 80 "$@"; sleep 0.3; }
names() { "$here/atspi_names.py" 'Torvane GUI' 2>"$work/atspi.err" || true; }
finds() { names | grep -cF -- "$1" >/dev/null; }

. "$here/window_manager.sh"
start_window_manager || fail "no window manager"

shown() { xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' >/dev/null 2>&1; }
viewer() { xdotool search --onlyvisible --name '^View$' >/dev/null 2>&1; }
# Opens the viewer on the file named, from the File page.
view() {
  wait_until shown || fail "the main window did not show"
  window=$(xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' | sed -n 1p)
  xdotool windowactivate --sync "$window"
  sleep 0.5
  keys ctrl+Tab ctrl+Tab Tab
  keys ctrl+a
  xdotool type "$1"
  keys Tab Tab space
  wait_until viewer || fail "the viewer did not show"
  sleep 0.5
}
# The background copy of the file's edits, once one holds them.
kept_copy() { grep -lF -- "$2" "$state"/"$1"' (recuperado '*')'* 2>/dev/null | sed -n 1p; }
holds_edits() { [ -n "$(kept_copy "$@")" ]; }
# The viewer's text, through the clipboard.
viewer_text() {
  xdotool search --onlyvisible --name '^View$' windowactivate --sync >/dev/null
  keys ctrl+Home ctrl+a ctrl+c
  xclip -selection clipboard -o 2>/dev/null
}
shows() { viewer_text | grep -cF -- "$1" >/dev/null; }

# Typed, the typing stopped, killed: the copy in the state folder holds the
# edits and the file is as it was.
printf 'my notes\n' >notes.txt
"$program" 2>errors.txt &
app=$!
view "$work/notes.txt"
keys ctrl+End
xdotool type 'typed, then killed'
stopped=$(date +%s%N)
within 150 holds_edits notes 'typed, then killed' ||
  fail "the edits were not kept in the state folder within 15 s"
echo "  the copy held the edits $(( ($(date +%s%N) - stopped) / 1000000 )) ms after the typing stopped"
copy=$(kept_copy notes 'typed, then killed')
kill -KILL "$app"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "SIGKILL: the program did not end"
[ "$(cat notes.txt)" = "my notes" ] || fail "the file was changed: $(cat notes.txt)"
echo "ok: SIGKILL after typing: the edits are in \"$copy\""

# Started again: showing the file tells of the copy; opening it shows the
# edits, and the copy and the file are as they were.
"$program" 2>errors.txt &
app=$!
view "$work/notes.txt"
wait_until finds 'Há uma cópia de alterações não salvas' || fail "showing the file did not tell of the copy"
finds "$copy" || fail "the question does not name the copy \"$copy\""
import -window root "$shot" 2>/dev/null || true
keys Return
wait_until shows 'typed, then killed' || fail "opening the copy did not show the edits"
[ "$(cat notes.txt)" = "my notes" ] || fail "the file was changed: $(cat notes.txt)"
[ -f "$copy" ] || fail "the copy was removed unasked"
echo "ok: started again, the copy was told and opening it showed the edits"
# Its "Salvar" asks for a name: the state folder, whose copies are removed
# after a time, is no place for the user's text.
before=$(md5sum <"$copy")
save_dialog() { xdotool search --onlyvisible --name '^(Save As|Salvar como)$' >/dev/null 2>&1; }
no_save_dialog() { ! save_dialog; }
xdotool search --onlyvisible --name '^View$' windowactivate --sync >/dev/null
keys Tab space
wait_until save_dialog || fail "\"Salvar\" on the copy in the state folder did not ask for a name"
import -window root "${shot%.png}-save-copy.png" 2>/dev/null || true
keys Escape
wait_until no_save_dialog || fail "the Save dialog did not close"
[ "$(md5sum <"$copy")" = "$before" ] || fail "\"Salvar\" wrote over the copy in the state folder"
echo "ok: \"Salvar\" on the copy opened from the state folder asks for a name, the copy left as it was"
kill -TERM "$app"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "SIGTERM: the program did not end"

# SIGTERM with edits: the copy beside the file is told at the next showing,
# and opening it shows the edits. The copy of the first run is told again
# in this new run; "Não" leaves it as it is.
"$program" 2>errors.txt &
app=$!
view "$work/notes.txt"
wait_until finds 'Há uma cópia de alterações não salvas' || fail "a new run did not tell of the copy again"
keys Escape
not_asked() { ! finds 'Deseja abrir a cópia'; }
wait_until not_asked || fail "\"Não\" did not put the question away"
[ -f "$copy" ] || fail "\"Não\" to opening the copy removed it"
keys ctrl+End
xdotool type 'typed, then asked to end'
kill -TERM "$app"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "SIGTERM: the program did not end"
grep -cF 'typed, then asked to end' "notes (recuperado).txt" >/dev/null ||
  fail "SIGTERM: the edits are not beside the file: $(cat errors.txt)"
# Kept beside the file, the edits need no copy in the state folder.
holds_edits notes 'typed, then asked to end' && fail "SIGTERM left a copy of the edits in the state folder"
"$program" 2>errors.txt &
app=$!
view "$work/notes.txt"
wait_until finds "$work/notes (recuperado).txt" || fail "showing the file did not tell of the copy beside it"
import -window root "${shot%.png}-sigterm.png" 2>/dev/null || true
keys Return
wait_until shows 'typed, then asked to end' || fail "opening the copy beside the file did not show the edits"
[ "$(cat notes.txt)" = "my notes" ] || fail "the file was changed: $(cat notes.txt)"
echo "ok: after SIGTERM, showing the file told of \"notes (recuperado).txt\" and opening it showed the edits"
kill -TERM "$app"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "SIGTERM: the program did not end"

# A figure, not a check: typing without a pause, a letter every tenth of a
# second or so, then SIGKILL: how much of it the copy holds, and how long
# before the SIGKILL the last letter it holds was typed.
printf '' >long.txt
"$program" 2>errors.txt &
app=$!
view "$work/long.txt"
: >typed.log
(for _ in $(seq 300); do xdotool type x; date +%s%N >>typed.log; sleep 0.1; done) &
typist=$!
sleep 12
kill -KILL "$app"
killed=$(date +%s%N)
kill "$typist" 2>/dev/null || true
wait "$typist" 2>/dev/null || true
held=$(cat "$state"/'long (recuperado '*')'.txt 2>/dev/null | tr -cd x | wc -c)
typed=$(wc -l <typed.log)
last=$(sed -n "${held}p" typed.log)
echo "  typing without a pause for 12 s, then SIGKILL: the copy held $held of $typed letters typed," \
  "the last of them typed $(( (killed - ${last:-$killed}) / 1000000 )) ms before the SIGKILL"
