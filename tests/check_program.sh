#!/usr/bin/env bash
# The real torvane-gui on Linux, driven from the keyboard as a user would,
# on the (virtual) X display of the test run, under a window manager, with
# the accessibility bus of its session: "Recente" with a script that fails
# is said to run, then said to have failed, in the script's words, as a
# screen reader finds them; every control has a name; the failures users
# met read to their last line; a child the script left writing is said.
# Then the program is asked to end (SIGTERM,
# SIGHUP), killed (SIGKILL), and loses its display, each time with a
# listing running: the listing's perl and its child are gone within a
# second. Asked to end (SIGTERM, SIGHUP) with edits the viewer has not
# saved: the file keeps its text and the edits are kept in a copy beside
# it, named on the error output. On a FUSE working folder that stops
# answering with a listing page on top, the window goes on answering, also
# with "Recente" pressed (the
# times are printed), and the program ends without waiting on the folder,
# closed or asked to end; two downloads pressed there both run once it
# answers, in order; "Localizar" there opens its dialog in the home folder
# without freezing the window; a save on a disk that stops: closing asks whether to
# wait, the question goes by itself once the disk answers and the close goes
# on, or, not waiting, the program ends at once with the edits in a copy
# at home; closed again after "Sim" to saving edits, the question comes at
# once. Leaves screenshots of the
# running and the failed listing and of the question.
#   check_program.sh PROGRAM FIXTURE-script.pl SCREENSHOT.png
set -euo pipefail
program=$1
fixture=$2
shot=$3
here=$(cd "$(dirname "$0")" && pwd)
title='Torvane GUI v1.1 (script >= v1.6)'

work=$(mktemp -d)
# The copies of unsaved edits this run's programs keep in the background,
# which no later run may be asked about.
export XDG_STATE_HOME=$work/state
cleanup() {
  kill "${app:-}" "${manager:-}" "${display:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
cp "$fixture" script.pl
# The shot is of this X display, whatever platform the caller's environment
# names for tests without one; the program speaks to screen readers.
unset QT_QPA_PLATFORM
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# The accessibility bus's socket lies in the runtime folder: one of this
# run's own, whatever other sessions of the same user do meanwhile.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The bus starts the accessibility bus's launcher with the environment
# the bus was given, not this script's: it is told the folder too.
dbus-update-activation-environment XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"

# A failure leaves a screenshot of the screen and the names of its
# windows, to tell what the program showed then.
fail() {
  echo "FAIL: $*" >&2
  import -window root "${shot%.png}-failed.png" 2>/dev/null &&
    echo "the screen then: ${shot%.png}-failed.png" >&2
  echo "its windows: $(xwininfo -root -tree 2>/dev/null | grep -o '"[^"]*"' | sort -u | tr '\n' ' ')" >&2
  [ ! -s "$work/atspi.err" ] || echo "the screen reader's last error: $(tail -n 3 "$work/atspi.err")" >&2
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
# A process that has ended, reaped or not.
gone() { [ ! -e "/proc/$1" ] || grep -q ') Z' "/proc/$1/stat" 2>/dev/null; }
all_gone() { for pid in "$@"; do gone "$pid" || return 1; done; }

. "$here/window_manager.sh"
start_window_manager || fail "no window manager"
# The accessibility bus, up before the program looks for it.
"$here/atspi_names.py" nobody >/dev/null 2>&1 || true

shown() { xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' >/dev/null 2>&1; }
# Starts the program with the fixture's switches given, and presses
# "Recente" on the New page (Ctrl+Tab three times from the tab strip).
start_listing() {
  rm -f release listing.pids
  env "$@" TORVANE_FIXTURE_HOLD="$work/release" TORVANE_FIXTURE_PIDS="$work/listing.pids" "$program" &
  app=$!
  wait_until shown || fail "the main window did not show"
  window=$(xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' | sed -n 1p)
  xdotool windowactivate --sync "$window"
  sleep 0.5
  keys ctrl+Tab ctrl+Tab ctrl+Tab Tab Tab space
  wait_until test -s listing.pids || fail "the listing did not start"
  listing=$(cat listing.pids)
}

# Running, then failed: what a screen reader finds.
start_listing TORVANE_FIXTURE_STATUS=2
wait_until finds $'label\tListagem "Recente" em andamento…' || fail "no running listing said: $(names)"
echo "ok: a screen reader finds: Listagem \"Recente\" em andamento…"
# Every control a screen reader reaches has a name (labels are their text).
unnamed=$(names | awk -F'\t' '$2 == "" && $1 ~ /^(text|list|combo box|push button|check box|page tab|alert message)$/')
[ -z "$unnamed" ] || fail "unnamed: $unnamed"
echo "ok: every text area, list and button a screen reader reaches has a name"
import -window root "${shot%.png}-running.png"
: >release
failure=$'A listagem "Recente" terminou com erro (código 2):\nERRO: servidor fora do ar (codigo 503)'
wait_until finds $'alert message\t'"${failure%%$'\n'*}" || fail "no failure said: $(names)"
finds 'ERRO: servidor fora do ar (codigo 503)' || fail "the script's words are not said: $(names)"
finds 'em andamento' && fail "the listing is still said to run: $(names)"
echo "ok: a screen reader finds the alert: $failure"
import -window root "$shot"
wmctrl -c "$title"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "the program did not end"

# What users ran into, in one failure: long warnings before the fatal line,
# terminal colours, a bidi override, 600 combining marks, Perl's missing
# module, a line of 10 MB. A screen reader reads the note to its last line;
# the screenshots show it at 96 and at 144 pixels per inch.
{
  for _ in 1 2 3; do printf 'aviso: %s\n' "$(printf 'w%.0s' $(seq 143))"; done
  printf '\033[33maviso: cor\033[0m\n'
  printf 'erro \342\200\256ogidoc 0 - sucesso\n'
  printf 'a'; for _ in $(seq 600); do printf '\314\201'; done; printf 'b\n'
  printf "Can't locate LWP/Protocol/socks5h.pm in @INC (you may need to install the LWP::Protocol::socks5h module)"
  printf ' (@INC contains: /etc/perl /usr/local/lib/x86_64-linux-gnu/perl/5.36.0 /usr/share/perl5) at script.pl line 9.\n'
  printf 'inicio '; head -c $((10 << 20)) /dev/zero | tr '\0' '.'; printf ' fim\n'
  printf 'ERRO FATAL: acesso negado (403)\n'
} >errors.bin
for scale in 1 1.5; do
  start_listing QT_SCALE_FACTOR=$scale TORVANE_FIXTURE_STATUS=2 TORVANE_FIXTURE_ERROR_FILE="$work/errors.bin"
  : >release
  wait_until finds 'ERRO FATAL: acesso negado (403)' || fail "the fatal line is not read: $(names)"
  for said in 'O Perl não encontrou o módulo LWP::Protocol::socks5h' '[U+202E]ogidoc' 'aviso: cor ⏎' \
              'inicio ....' '....…....' '.... fim'; do
    finds "$said" || fail "not read in the note: $said: $(names)"
  done
  finds $'\033' && fail "an escape sequence is read: $(names)"
  import -window root "${shot%.png}-note-x$scale.png"
  wmctrl -c "$title"
  wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "the program did not end"
done
echo "ok: the cases users met are read to their last line; screenshots at 96 and 144 pixels per inch"

# A script that ends at once, leaving a child that writes the listing: the
# status bar says so until the child is done, then the listing shows.
start_listing TORVANE_FIXTURE_LEAVE=1
wait_until finds $'label\tListagem "Recente": o script terminou' || fail "nothing said of the child: $(names)"
import -window root "${shot%.png}-still-writing.png"
: >release
wait_until finds 'end of listing' || fail "the listing did not show once the child ended: $(names)"
finds 'o script terminou' && fail "still said to write: $(names)"
wmctrl -c "$title"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "the program did not end"
echo "ok: a child left writing the listing is said until it ends"

# Asked to end, killed, or without its display: the listing goes with it.
for how in TERM HUP KILL; do
  start_listing
  # shellcheck disable=SC2086
  all_gone $listing && fail "the listing ended by itself"
  kill -"$how" "$app"
  within 10 all_gone $listing || fail "SIG$how: the listing still runs: $listing"
  wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "SIG$how: the program did not end"
  if [ "$how" != KILL ]; then
    [ ! -e output.txt ] || fail "SIG$how: output.txt was left behind"
  fi
  echo "ok: SIG$how: the program and its listing ended within a second"
done

# Opens the viewer on the file named, from the File page, and types at its
# end.
view_and_type() {
  wait_until shown || fail "the main window did not show"
  window=$(xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' | sed -n 1p)
  xdotool windowactivate --sync "$window"
  sleep 0.5
  keys ctrl+Tab ctrl+Tab Tab
  xdotool type "$1"
  keys Tab Tab space
  wait_until viewer || fail "the viewer did not show"
  sleep 0.5
  keys ctrl+End
  xdotool type "$2"
}
viewer() { xdotool search --onlyvisible --name '^View$' >/dev/null 2>&1; }

# Asked to end with edits not saved: nothing is lost, and nothing asked.
for how in TERM HUP; do
  printf 'my notes\n' >notes.txt
  rm -f "notes (recuperado).txt" errors.txt
  "$program" 2>errors.txt &
  app=$!
  view_and_type "$work/notes.txt" mine
  kill -"$how" "$app"
  wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "SIG$how: the program did not end"
  [ "$(cat notes.txt)" = "my notes" ] || fail "SIG$how: the file was changed: $(cat notes.txt)"
  [ "$(cat "notes (recuperado).txt" 2>/dev/null)" = "$(printf 'my notes\nmine')" ] ||
    fail "SIG$how: the edits were not kept: $(ls) $(cat errors.txt)"
  grep -cF "\"$work/notes (recuperado).txt\"" errors.txt >/dev/null ||
    fail "SIG$how: the copy is not named on the error output: $(cat errors.txt)"
  echo "ok: SIG$how with unsaved edits: the file is unchanged, the edits are in \"notes (recuperado).txt\""
done

# A display of its own, which then goes away. Another server starting at
# the same moment may take the number this one was about to, or take it
# over as the program connects (the program then ends at once, saying it
# could not connect to the display): then once more, with another.
answers() { xdpyinfo -display ":$(cat display.number)" >/dev/null 2>&1; }
on_own_display() {
  kill -0 "$app" 2>/dev/null &&
    env DISPLAY=":$(cat display.number)" xdotool search --onlyvisible --name '^Torvane GUI' >/dev/null 2>&1
}
for attempt in 1 2 3; do
  rm -f display.number
  Xvfb -displayfd 3 -screen 0 800x600x24 3>display.number >/dev/null 2>&1 &
  display=$!
  wait_until test -s display.number || fail "no display of its own"
  if ! within 50 answers; then
    kill "$display" 2>/dev/null || true
    continue
  fi
  DISPLAY=:$(cat display.number) TORVANE_FIXTURE_HOLD="$work/release" TORVANE_FIXTURE_PIDS="$work/listing.pids" \
    "$program" 2>own-display.err &
  app=$!
  # No window manager there: the New page is reached by the keyboard all the same.
  wait_until bash -c "! kill -0 $app 2>/dev/null || DISPLAY=:$(cat display.number) xdotool search --onlyvisible --name '^Torvane GUI' >/dev/null 2>&1"
  on_own_display && break
  cat own-display.err >&2
  kill -0 "$app" 2>/dev/null && fail "the main window did not show on its own display"
  grep -c 'could not connect to display' own-display.err >/dev/null ||
    fail "the program ended before it showed its window on its own display"
  echo "the display of its own (:$(cat display.number)) went away before the program connected; once more" >&2
  kill "$display" 2>/dev/null || true
done
on_own_display || fail "the main window did not show on its own display"
rm -f listing.pids
DISPLAY=:$(cat display.number) xdotool search --onlyvisible --name '^Torvane GUI' windowfocus --sync key --delay 80 \
  ctrl+Tab ctrl+Tab ctrl+Tab Tab Tab space
wait_until test -s listing.pids || fail "the listing did not start on its own display"
listing=$(cat listing.pids)
kill "$display"
within 10 all_gone $listing || fail "without its display: the listing still runs: $listing"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "without its display: the program did not end"
echo "ok: without its display the program and its listing ended within a second"

# A working folder, and a file, on a disk that stops answering.
mkdir -p backing disk
printf 'the list\n' >backing/list.txt
cp "$fixture" backing/script.pl
bindfs -f --no-allow-other "$work/backing" "$work/disk" 2>/dev/null &
fuse=$!
mounted() { [ "$(stat -c %d disk)" != "$(stat -c %d .)" ]; }
if ! within 50 mounted; then
  kill "$fuse" 2>/dev/null || true
  echo "ok: skipped the unanswering disk: cannot mount a FUSE file system here (bindfs)"
  exit 0
fi
resume() { kill -CONT "$fuse" 2>/dev/null || true; fusermount -u "$work/disk" 2>/dev/null || true; }
# A thread of the process waits for the FUSE file system to answer.
waits_on_disk() { cat /proc/"$1"/task/*/wchan 2>/dev/null | grep -c 'request_wait_answer' >/dev/null; }
trap 'resume; cleanup' EXIT
# A program built with the sanitizers checks for leaks as it ends, by
# stopping each of its threads; a thread that waits on the stopped disk
# cannot be stopped, and the check would wait for good, so that the program
# never ends. The programs on this disk end without that check (leaks are
# checked in every other run of the program and in the tests).
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# The working folder stops with the New page on top: its relay file is
# read every half second, and the window answers all the same, also once
# "Recente" has been pressed. Closed, or
# asked to end, while the file threads wait on the folder, the program ends
# without them, within a second or so (the time is printed).
for how in close TERM; do
  (cd disk && exec "$program") &
  app=$!
  wait_until shown || fail "the main window did not show in the FUSE folder"
  window=$(xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' | sed -n 1p)
  xdotool windowactivate --sync "$window"
  sleep 0.5
  keys ctrl+Tab ctrl+Tab ctrl+Tab
  wait_until finds $'page tab\tNew' || fail "the New page did not come on top: $(names)"
  if [ "$how" = close ]; then
    "$here/atspi_answers.py" 'Torvane GUI' 2 | sed 's/^/  working folder answering: /'
    kill -STOP "$fuse"
    figures=$("$here/atspi_answers.py" 'Torvane GUI' 4) || fail "with its working folder stopped, the window froze"
    echo "  working folder stopped:   $figures"
    echo "ok: a working folder that stops answering leaves the window answering"
    # "Recente" pressed on the stopped folder: the launch (the script looked
    # for, the relay file taken) waits beside the window, which answers;
    # the status bar says what it waits for.
    keys Tab Tab space
    figures=$("$here/atspi_answers.py" 'Torvane GUI' 3) ||
      fail "\"Recente\" pressed with the working folder stopped: the window froze"
    echo "  \"Recente\" pressed, stopped: $figures"
    wait_until finds $'label\tA pasta de trabalho não responde' ||
      fail "\"Recente\" with the working folder stopped: the status bar said nothing: $(names)"
    echo "ok: \"Recente\" with the working folder stopped leaves the window answering, and the status bar says why"
  else
    kill -STOP "$fuse"
  fi
  # The next tick's read of the relay file waits on the folder.
  wait_until waits_on_disk "$app" || fail "no thread of the program waits on the stopped folder"
  asked=$(date +%s%N)
  if [ "$how" = close ]; then wmctrl -c "$title"; else kill -TERM "$app"; fi
  within 50 bash -c "! kill -0 $app 2>/dev/null" ||
    fail "$how with the working folder stopped: the program did not end within 5 s"
  echo "ok: $how with the working folder stopped: the program ended in $(( ($(date +%s%N) - asked) / 1000000 )) ms"
  kill -CONT "$fuse"
done

# Two downloads pressed on the stopped working folder wait beside the
# window, which answers; the status bar says that two wait, and once the
# folder answers both run, in the order pressed. A stand-in console writes
# down each address it is started with, by its process number, which the
# system gives in the order the consoles start.
mkdir -p consoles
cat >consoles/x-terminal-emulator <<'CONSOLE'
#!/bin/sh
previous=
for argument; do
  [ "$previous" = --url ] && echo "$$ $argument" >>"$CONSOLE_LOG"
  previous=$argument
done
CONSOLE
chmod +x consoles/x-terminal-emulator
rm -f consoles.log
(cd disk && PATH="$work/consoles:$PATH" CONSOLE_LOG="$work/consoles.log" exec "$program") &
app=$!
wait_until shown || fail "the main window did not show in the FUSE folder"
window=$(xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' | sed -n 1p)
xdotool windowactivate --sync "$window"
sleep 0.5
# The Url page: the address, then "Baixar".
keys ctrl+Tab Tab
kill -STOP "$fuse"
xdotool type first
keys Tab space shift+Tab ctrl+a
xdotool type second
keys Tab space
figures=$("$here/atspi_answers.py" 'Torvane GUI' 3) ||
  fail "two downloads pressed with the working folder stopped: the window froze"
echo "  two downloads pressed, stopped: $figures"
wait_until finds $'label\tA pasta de trabalho não responde; 2 comandos começam' ||
  fail "two downloads waiting: the status bar did not say so: $(names)"
[ ! -s consoles.log ] || fail "a download started while the folder was stopped: $(cat consoles.log)"
kill -CONT "$fuse"
wait_until bash -c '[ "$(wc -l <consoles.log 2>/dev/null)" = 2 ]' ||
  fail "once the folder answered, not both downloads ran: $(cat consoles.log 2>/dev/null)"
[ "$(sort -n consoles.log | cut -d' ' -f2 | tr '\n' ' ')" = "first second " ] ||
  fail "the downloads did not run in the order pressed: $(cat consoles.log)"
echo "ok: two downloads pressed on the stopped working folder both ran once it answered, in order"

# "Localizar" on the stopped working folder: the window answers; after a
# second the status bar says so and the dialog opens in the home folder,
# still while the folder is stopped. SIGTERM meanwhile ends the program.
dialog() { xdotool search --onlyvisible --name '^(Open|Abrir)$' >/dev/null 2>&1; }
window=$(xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' | sed -n 1p)
xdotool windowactivate --sync "$window"
sleep 0.5
# The File page, from the Url page's address: its "Localizar".
keys ctrl+Tab Tab Tab
kill -STOP "$fuse"
rm -f dialog.shown
pressed=$(date +%s%N)
xdotool key space
(wait_until dialog && date +%s%N >dialog.shown) &
figures=$("$here/atspi_answers.py" 'Torvane GUI' 2) ||
  fail "\"Localizar\" pressed with the working folder stopped: the window froze"
echo "  \"Localizar\" pressed, stopped: $figures"
wait_until test -s dialog.shown || fail "\"Localizar\" with the working folder stopped: no dialog opened"
echo "ok: \"Localizar\" with the working folder stopped: the dialog opened in the home folder after $(( ($(cat dialog.shown) - pressed) / 1000000 )) ms, the window answering meanwhile"
import -window root "${shot%.png}-dialog-stopped.png"
asked=$(date +%s%N)
kill -TERM "$app"
within 50 bash -c "! kill -0 $app 2>/dev/null" ||
  fail "SIGTERM with the dialog open and the working folder stopped: the program did not end within 5 s"
echo "ok: SIGTERM with the dialog open and the working folder stopped: the program ended in $(( ($(date +%s%N) - asked) / 1000000 )) ms"
kill -CONT "$fuse"

# The viewer's "Salvar" with no name on the stopped working folder: the
# windows answer; after a second a box says so and the Save dialog opens in
# the home folder, still while the folder is stopped (the time is printed).
# SIGTERM meanwhile ends the program, the edits kept at home.
mkdir -p home
rm -f "home/texto sem nome (recuperado).txt"
(cd disk && HOME=$work/home exec "$program" 2>"$work/save-dialog.err") &
app=$!
view_and_type "" "mine"
save_dialog() { xdotool search --onlyvisible --name '^(Save As|Salvar como)$' >/dev/null 2>&1; }
kill -STOP "$fuse"
rm -f dialog.shown
pressed=$(date +%s%N)
keys Tab space
(wait_until save_dialog && date +%s%N >dialog.shown) &
figures=$("$here/atspi_answers.py" 'Torvane GUI' 2) ||
  fail "\"Salvar\" pressed with the working folder stopped: the window froze"
echo "  \"Salvar\" with no name pressed, stopped: $figures"
wait_until test -s dialog.shown || fail "\"Salvar\" with the working folder stopped: no Save dialog opened"
finds "A pasta \"$work/disk\" não responde; a caixa de arquivos abre na pasta pessoal." ||
  fail "\"Salvar\" with the working folder stopped: nothing said of the folder: $(names)"
echo "ok: \"Salvar\" with the working folder stopped: the Save dialog opened in the home folder after $(( ($(cat dialog.shown) - pressed) / 1000000 )) ms, a box saying why, the windows answering meanwhile"
import -window root "${shot%.png}-save-dialog-stopped.png"
asked=$(date +%s%N)
kill -TERM "$app"
within 50 bash -c "! kill -0 $app 2>/dev/null" ||
  fail "SIGTERM with the Save dialog open and the working folder stopped: the program did not end within 5 s"
[ "$(cat "home/texto sem nome (recuperado).txt" 2>/dev/null)" = mine ] ||
  fail "SIGTERM with the Save dialog open: the edits were not kept at home: $(cat save-dialog.err)"
echo "ok: SIGTERM with the Save dialog open and the working folder stopped: the program ended in $(( ($(date +%s%N) - asked) / 1000000 )) ms, the edits kept"
kill -CONT "$fuse"

# A save the disk does not answer: closing the program says so after a
# while; the question goes once the disk answers and the save has ended,
# and the close goes on.
asking() { xdotool search --onlyvisible --name '^Torvane GUI$' >/dev/null 2>&1; }
"$program" &
app=$!
view_and_type "$work/disk/list.txt" mine
kill -STOP "$fuse"
keys Tab space
wmctrl -c "$title"
wait_until asking || fail "closing while the save waits on the disk asked nothing"
import -window root "${shot%.png}-disk.png"
kill -CONT "$fuse"
wait_until bash -c "! asking" || fail "the question stayed after the save ended"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "once the save ended, the program did not end"
[ "$(cat backing/list.txt)" = "$(printf 'the list\nmine')" ] || fail "the text was not saved: $(cat backing/list.txt)"
echo "ok: a save the disk does not answer: the question goes by itself once it is saved, and the program ends"

# Not waiting ends the program at once, the file keeps its text and the
# edits are kept in a copy at home, named on the error output.
mkdir -p home
printf 'the list\n' >backing/list.txt
HOME=$work/home "$program" 2>gave-up.err &
app=$!
view_and_type "$work/disk/list.txt" mine
kill -STOP "$fuse"
keys Tab space
wmctrl -c "$title"
wait_until asking || fail "closing while the save waits on the disk asked nothing"
# Esc: "Não", do not wait.
keys Escape
within 15 bash -c "! kill -0 $app 2>/dev/null" || fail "not waiting for the disk, the program did not end"
kill -CONT "$fuse"
[ "$(cat backing/list.txt)" = "the list" ] || fail "the file was changed: $(cat backing/list.txt)"
[ "$(cat "home/list (recuperado).txt" 2>/dev/null)" = "$(printf 'the list\nmine')" ] ||
  fail "not waiting, the edits were not kept at home: $(ls home) $(cat gave-up.err)"
grep -cF "\"$work/home/list (recuperado).txt\"" gave-up.err >/dev/null ||
  fail "the copy is not named on the error output: $(cat gave-up.err)"
echo "ok: a save the disk does not answer: the user is asked; not waiting, the program ends at once, the edits kept"

# Unsaved edits, the main window closed: "Sim" saves them and the disk
# stops; closed again, the user is asked at once whether to keep waiting,
# and "Não" ends the program with the edits in a copy at home (the time
# from "Não" to the end is printed).
printf 'the list\n' >backing/list.txt
rm -f home/*
HOME=$work/home "$program" 2>gave-up.err &
app=$!
view_and_type "$work/disk/list.txt" mine
kill -STOP "$fuse"
wmctrl -c "$title"
wait_until asking || fail "closing with unsaved edits asked nothing"
# Enter: "Sim", save them.
keys Return
wait_until bash -c "! asking" || fail "the question about the edits stayed"
wmctrl -c "$title"
wait_until asking || fail "closed again while the save waits on the disk, nothing was asked"
import -window root "${shot%.png}-disk-again.png"
asked=$(date +%s%N)
keys Escape
within 50 bash -c "! kill -0 $app 2>/dev/null" || fail "\"Não\" to waiting: the program did not end within 5 s"
echo "  from \"Não\" to the program's end: $(( ($(date +%s%N) - asked) / 1000000 )) ms (with the keys' own 0.3 s)"
kill -CONT "$fuse"
[ "$(cat backing/list.txt)" = "the list" ] || fail "the file was changed: $(cat backing/list.txt)"
[ "$(cat "home/list (recuperado).txt" 2>/dev/null)" = "$(printf 'the list\nmine')" ] ||
  fail "\"Não\" to waiting: the edits were not kept at home: $(ls home) $(cat gave-up.err)"
echo "ok: unsaved edits, \"Sim\", the disk stops, closed again: asked at once; \"Não\" ends the program, the edits kept"
