#!/usr/bin/env bash
# The real torvane-gui's viewer on Linux, driven from the keyboard as a user
# would, on the (virtual) X display of the test run, with the accessibility
# bus of a session of its own: a file whose first line has 9,999 characters
# is copied whole to the X clipboard, cut, pasted back and saved byte for
# byte; a screen reader reads it whole and line by line, a NUL as the symbol
# for it and the text after it too, and counts characters beyond the first
# plane (an emoji, a flag) as one each. Leaves a screenshot of the viewer.
#   check_viewer.sh PROGRAM SCREENSHOT.png
set -euo pipefail
program=$1
shot=$2
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
# The copies of unsaved edits this run's programs keep in the background,
# which no later run may be asked about.
export XDG_STATE_HOME=$work/state
cleanup() {
  kill "${app:-}" "${manager:-}" 2>/dev/null || true
  # Ended with edits unsaved, the program keeps them in a copy beside the
  # file as it ends: the folder goes once it has.
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
unset QT_QPA_PLATFORM
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# The accessibility bus's socket lies in the runtime folder: one of this
# run's own, whatever other sessions of the same user do meanwhile.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The bus starts the accessibility bus's launcher with the environment
# the bus was given, not this script's: it is told the folder too.
dbus-update-activation-environment XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"

fail() { echo "FAIL: $*" >&2; exit 1; }
wait_until() {
  for _ in $(seq 200); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
keys() { xdotool key --delay 80 "$@"; sleep 0.3; }
reader() { "$here/atspi_text.py" 'Torvane GUI' View "$@"; }

. "$here/window_manager.sh"
start_window_manager || fail "no window manager"
"$here/atspi_names.py" nobody >/dev/null 2>&1 || true

# The first line: 9,999 characters; a NUL on the second; an emoji and a
# flag on the third.
line=$(for i in $(seq 0 1111); do printf 'palavra%d ' $((i % 10)); done)
line=${line:0:9999}
emoji=$'\xf0\x9f\x98\x80\xf0\x9f\x87\xa7\xf0\x9f\x87\xb7'
printf '%s\nsegunda\0linha\nterceira %s fim' "$line" "$emoji" >long.txt
cp long.txt long.orig
printf '%s\nsegunda\xe2\x90\x80linha\nterceira %s fim' "$line" "$emoji" >long.read
# Characters as assistive programs count them: code points.
characters() { python3 -c 'import sys; print(len(open(sys.argv[1], encoding="utf-8", newline="").read()))' "$1"; }

"$program" &
app=$!
shown() { xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' >/dev/null 2>&1; }
wait_until shown || fail "the main window did not show"
window=$(xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' | sed -n 1p)
xdotool windowactivate --sync "$window"
sleep 0.5
keys ctrl+Tab ctrl+Tab Tab
xdotool type "$work/long.txt"
keys Tab Tab space
viewer() { xdotool search --onlyvisible --name '^View$' >/dev/null 2>&1; }
wait_until viewer || fail "the viewer did not show"
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^View$' | sed -n 1p)"
sleep 0.5

# A screen reader: every character, the whole text, and the long line on
# screen one line after another.
count=$(characters long.orig)
counted() { [ "$(reader count 2>/dev/null)" = "$count" ]; }
wait_until counted || fail "a screen reader counts $(reader count 2>&1) characters, not $count"
reader all >read.txt || fail "a screen reader cannot read the text"
cmp -s read.txt long.read || fail "a screen reader reads other text: $(head -c 300 read.txt)"
reader lines 0 10000 >lines.txt 2>lines.err || fail "a screen reader cannot read line by line: $(cat lines.err)"
cmp -s lines.txt <(head -c 10000 long.orig) || fail "the long line read line by line differs: $(head -c 300 lines.txt)"
# The emoji, then the flag's two halves, one character each.
at=$((count - 7))
[ "$(reader range $at $((at + 1)))" = $'\xf0\x9f\x98\x80' ] || fail "character $at reads $(reader range $at $((at + 1)))"
[ "$(reader range $((at + 1)) $((at + 3)))" = $'\xf0\x9f\x87\xa7\xf0\x9f\x87\xb7' ] ||
  fail "characters $((at + 1)) to $((at + 3)) read $(reader range $((at + 1)) $((at + 3)))"
echo "ok: a screen reader reads the text as the file holds it, $count characters, line by line, an emoji as one"

# Everything copied, then cut, pasted back and saved.
keys ctrl+a ctrl+c
clipboard_is() { xclip -o -selection clipboard 2>/dev/null | cmp -s - "$1"; }
wait_until clipboard_is long.orig || fail "Ctrl+A, Ctrl+C copied other text: $(xclip -o -selection clipboard | wc -c) bytes"
echo "ok: Ctrl+A, Ctrl+C copies the text exactly"
xclip -selection clipboard -i </dev/null
keys ctrl+a ctrl+x
wait_until clipboard_is long.orig || fail "Ctrl+X took other text"
# The save puts a file of its own in the old one's place.
before=$(stat -c %i long.txt)
keys ctrl+v Tab space
written() { [ "$(stat -c %i long.txt 2>/dev/null)" != "$before" ]; }
wait_until written || fail "Salvar wrote nothing"
cmp -s long.txt long.orig || fail "Ctrl+A, Ctrl+X, Ctrl+V, Salvar changed the file: $(wc -c <long.txt) bytes"
echo "ok: Ctrl+A, Ctrl+X, Ctrl+V, Salvar leaves the file byte for byte"

# An assistive program puts in an emoji with its skin tone, its length told
# in characters as such programs count: it is there whole.
thumb=$'\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd'
reader insert 0 "$thumb" || fail "an assistive program cannot put text in"
put_in() { [ "$(reader range 0 3 2>/dev/null)" = "${thumb}p" ]; }
wait_until put_in || fail "put in through the accessibility bus, the text begins $(reader range 0 3 | od -c | head -2)"
[ "$(reader count)" = $((count + 2)) ] || fail "after the insertion a screen reader counts $(reader count) characters"
echo "ok: an emoji put in by an assistive program is kept whole"
import -window root "$shot"
