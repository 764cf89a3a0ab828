#!/usr/bin/env bash
# The real torvane-gui on Linux and the signals a terminal, a shell and a
# session manager send it, on the (virtual) X display of the test run,
# under a window manager, with the accessibility bus of a session of its
# own:
# - started with hangups ignored (nohup), a SIGHUP leaves it running and
#   answering, and SIGTERM still ends it in order;
# - SIGINT (Ctrl+C in the terminal that started it) ends it as SIGTERM
#   does: the edits the viewer has not saved are kept in a copy beside
#   their file, which keeps its text;
# - a second SIGTERM while the end waits on a disk that does not answer
#   (the copy of unsaved edits is being written there) ends it at once, by
#   that signal, and its listing and the listing's keeper are gone too (the
#   times are printed).
#   check_signals.sh PROGRAM FIXTURE-script.pl
set -euo pipefail
program=$1
fixture=$2
here=$(cd "$(dirname "$0")" && pwd)
title='Torvane GUI v1.1 (script >= v1.6)'

work=$(mktemp -d)
# The copies of unsaved edits this run's programs keep in the background,
# which no later run may be asked about.
export XDG_STATE_HOME=$work/state
cleanup() {
  kill -CONT "${fuse:-}" 2>/dev/null || true
  fusermount -u "$work/disk" 2>/dev/null || true
  kill "${app:-}" "${manager:-}" "${fuse:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
cp "$fixture" script.pl
unset QT_QPA_PLATFORM
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# The accessibility bus's socket lies in the runtime folder: one of this
# run's own, whatever other sessions of the same user do meanwhile.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
dbus-update-activation-environment XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"

fail() {
  echo "FAIL: $*" >&2
  echo "its windows: $(xwininfo -root -tree 2>/dev/null | grep -o '"[^"]*"' | sort -u | tr '\n' ' ')" >&2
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
names() { "$here/atspi_names.py" 'Torvane GUI' 2>/dev/null || true; }
finds() { names | grep -cF -- "$1" >/dev/null; }
running() { kill -0 "$app" 2>/dev/null; }
# A process that has ended, reaped or not.
gone() { [ ! -e "/proc/$1" ] || grep -c ') Z' "/proc/$1/stat" >/dev/null 2>&1; }
all_gone() { for pid in "$@"; do gone "$pid" || return 1; done; }
shown() { xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' >/dev/null 2>&1; }
viewer() { xdotool search --onlyvisible --name '^View$' >/dev/null 2>&1; }
activate() {
  wait_until shown || fail "the main window did not show"
  xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' | sed -n 1p)"
  sleep 0.5
}
# Opens the viewer on the file named, from the File page, and types at its
# end.
view_and_type() {
  activate
  keys ctrl+Tab ctrl+Tab Tab
  xdotool type "$1"
  keys Tab Tab space
  wait_until viewer || fail "the viewer did not show"
  sleep 0.5
  keys ctrl+End
  xdotool type "$2"
}
# The exit status of the program, once it has ended.
status_of_end() {
  local status=0
  wait "$app" || status=$?
  echo "$status"
}

. "$here/window_manager.sh"
start_window_manager || fail "no window manager"
"$here/atspi_names.py" nobody >/dev/null 2>&1 || true

# Hangups ignored from the start, as nohup starts it: a SIGHUP changes
# nothing, the window goes on answering; SIGTERM still ends it in order.
nohup "$program" >nohup.log 2>&1 &
app=$!
activate
kill -HUP "$app"
# The Url page's address field, typed into.
keys ctrl+Tab Tab
xdotool type 'depois do sinal'
wait_until finds 'depois do sinal' || fail "after SIGHUP under nohup the window does not answer: $(names)"
running || fail "SIGHUP ended the program started with nohup"
kill -TERM "$app"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "SIGTERM under nohup did not end the program"
status=$(status_of_end)
[ "$status" = 0 ] || fail "SIGTERM under nohup: the program ended with status $status, not in order"
[ ! -e output.txt ] || fail "SIGTERM under nohup: output.txt was left behind"
echo "ok: started with nohup, a SIGHUP leaves it running and answering; SIGTERM ends it in order"

# Ctrl+C in the terminal that started it. A shell without job control
# starts a background command with SIGINT ignored: it is given its default.
printf 'my notes\n' >notes.txt
env --default-signal=INT "$program" 2>errors.txt &
app=$!
view_and_type "$work/notes.txt" mine
kill -INT "$app"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "SIGINT: the program did not end"
[ "$(cat notes.txt)" = "my notes" ] || fail "SIGINT: the file was changed: $(cat notes.txt)"
[ "$(cat "notes (recuperado).txt" 2>/dev/null)" = "$(printf 'my notes\nmine')" ] ||
  fail "SIGINT: the edits were not kept: $(ls) $(cat errors.txt)"
grep -cF "\"$work/notes (recuperado).txt\"" errors.txt >/dev/null ||
  fail "SIGINT: the copy is not named on the error output: $(cat errors.txt)"
echo "ok: SIGINT with unsaved edits: the file is unchanged, the edits are in \"notes (recuperado).txt\""

# A disk that stops answering: the file, the home folder and the temporary
# folder lie on it, so that every place the copy of unsaved edits may go
# waits, and the end with it.
mkdir -p backing disk
mkdir -p backing/home backing/tmp
printf 'the list\n' >backing/list.txt
bindfs -f --no-allow-other "$work/backing" "$work/disk" 2>/dev/null &
fuse=$!
mounted() { [ "$(stat -c %d disk)" != "$(stat -c %d .)" ]; }
if ! within 50 mounted; then
  echo "ok: skipped the second SIGTERM during a slow end: cannot mount a FUSE file system here (bindfs)"
  exit 0
fi
waits_on_disk() { cat /proc/"$1"/task/*/wchan 2>/dev/null | grep -c 'request_wait_answer' >/dev/null; }

rm -f release listing.pids
HOME=$work/disk/home TMPDIR=$work/disk/tmp TORVANE_FIXTURE_HOLD="$work/release" \
  TORVANE_FIXTURE_PIDS="$work/listing.pids" "$program" 2>slow-end.err &
app=$!
view_and_type "$work/disk/list.txt" mine
# A listing that runs until the end: "Recente" on the New page, next to
# the File page.
activate
keys ctrl+Tab Tab Tab space
wait_until test -s listing.pids || fail "the listing did not start"
listing=$(cat listing.pids)
keeper=$(awk '/^PPid:/ { print $2 }' "/proc/$(sed -n 1p listing.pids)/status")
[ "$(cat "/proc/$keeper/comm" 2>/dev/null)" = torvane-keeper ] || fail "the listing's keeper is not its parent"
kill -STOP "$fuse"
waits_on_disk "$app" && fail "the program waits on the stopped disk before it is asked to end"
kill -TERM "$app"
# The end is under way: the copy of the edits comes first, and waits on the
# disk; the listing would end after it.
wait_until waits_on_disk "$app" || fail "the end does not wait on the stopped disk"
running || fail "the program ended before its end had to wait"
asked=$(date +%s%N)
kill -TERM "$app"
within 10 bash -c "! kill -0 $app 2>/dev/null" ||
  fail "a second SIGTERM did not end the program within a second; its threads wait in: $(cat /proc/"$app"/task/*/wchan 2>/dev/null | tr '\0' ' ')"
took=$(( ($(date +%s%N) - asked) / 1000000 ))
status=$(status_of_end)
[ "$status" = 143 ] || fail "after a second SIGTERM the program ended with status $status, not by SIGTERM (143)"
# shellcheck disable=SC2086
within 10 all_gone $listing "$keeper" || fail "the listing or its keeper outlived the program: $listing $keeper"
kill -CONT "$fuse"
[ "$(cat backing/list.txt)" = "the list" ] || fail "the file was changed: $(cat backing/list.txt)"
echo "ok: a second SIGTERM while the end waits on the disk ends the program in $took ms, by SIGTERM; its listing and keeper are gone"
