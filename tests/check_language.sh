#!/usr/bin/env bash
# The real torvane-gui on Linux speaks Portuguese, on the (virtual) X
# display of the test run, under a window manager, with the accessibility
# bus of a session of its own:
# - in an English system (the C locale), Qt's own texts are Portuguese: the
#   right-click menu of a text field and of the viewer's text (on the
#   screenshots; a screen reader's bus does not reach Qt's menus), and
#   Qt's file dialog of "Localizar" and of the viewer's "Salvar", as a
#   screen reader reads them;
# - the reasons the program words itself are Portuguese (a FIFO is "not a
#   plain file"), after the fixed English beginning;
# - in a Brazilian Portuguese system, the system's own reasons are the
#   system's Portuguese (a missing file).
# Leaves screenshots of each menu, dialog and box.
#   check_language.sh PROGRAM SCREENSHOT.png
set -euo pipefail
program=$1
shot=$2
here=$(cd "$(dirname "$0")" && pwd)
title='Torvane GUI v1.1 (script >= v1.6)'

work=$(mktemp -d)
# The copies of unsaved edits this run's programs keep in the background,
# which no later run may be asked about.
export XDG_STATE_HOME=$work/state
cleanup() {
  kill "${app:-}" "${manager:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
unset QT_QPA_PLATFORM LANGUAGE
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# The accessibility bus's socket lies in the runtime folder: one of this
# run's own, whatever other sessions of the same user do meanwhile.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
dbus-update-activation-environment XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"

fail() {
  echo "FAIL: $*" >&2
  import -window root "${shot%.png}-failed.png" 2>/dev/null && echo "the screen then: ${shot%.png}-failed.png" >&2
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
names() { "$here/atspi_names.py" 'Torvane GUI' 2>/dev/null || true; }
finds() { names | grep -cF -- "$1" >/dev/null; }
finds_line() { names | grep -cxF -- "$1" >/dev/null; }
shown() { xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' >/dev/null 2>&1; }
viewer() { xdotool search --onlyvisible --name '^View$' >/dev/null 2>&1; }
start() {
  "$@" "$program" 2>"$work/errors.txt" &
  app=$!
  wait_until shown || fail "the main window did not show"
  xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^Torvane GUI v1\.1 \(script >= v1\.6\)$' | sed -n 1p)"
  sleep 0.5
}
close() {
  wmctrl -c "$title"
  wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "the program did not end"
}

. "$here/window_manager.sh"
start_window_manager || fail "no window manager"
"$here/atspi_names.py" nobody >/dev/null 2>&1 || true

# An English system.
start env LANG=C.UTF-8 LC_ALL=C.UTF-8
# The Url page's address field, typed into, and its menu (the Menu key).
keys ctrl+Tab Tab
xdotool type 'http://v/1'
keys Menu
sleep 0.5
import -window root "${shot%.png}-field-menu.png"
keys Escape
finds $'text\turl:\thttp://v/1' || fail "the address field lost its text to its menu: $(names)"

# "Localizar" on the File page: Qt's file dialog, as a screen reader reads it.
keys ctrl+Tab Tab Tab space
dialog_read() { finds $'label\tNome do arquivo:' && finds $'column header\tTamanho'; }
wait_until dialog_read || fail "Qt's file dialog is not read in Portuguese: $(names)"
for said in $'label\tProcurar em:' $'label\tArquivos do tipo:' $'push button\tAbrir' $'push button\tCancelar' \
            $'column header\tNome' $'column header\tData de modificação' $'tree item\tPasta' \
            $'list\tBarra lateral' $'push button\tPasta superior'; do
  finds "$said" || fail "Qt's file dialog does not say $said: $(names)"
done
for english in $'label\tLook in:' $'label\tFile name:' $'label\tFiles of type:' $'push button\tOpen' \
               $'push button\tCancel' $'tree item\tFolder' $'push button\tParent Directory'; do
  finds_line "$english" && fail "Qt's file dialog says $english: $(names)"
done
import -window root "${shot%.png}-open-dialog.png"
keys Escape
echo "ok: Qt's file dialog of \"Localizar\" reads in Portuguese in an English system"

# The viewer, with no file named: its text's menu, then "Salvar", which
# asks for a name in Qt's file dialog.
keys Tab space
wait_until viewer || fail "the viewer did not show"
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^View$' | sed -n 1p)"
sleep 0.5
xdotool type 'minhas notas'
keys Menu
sleep 0.5
import -window root "${shot%.png}-viewer-menu.png"
keys Escape
keys Tab space
save_read() { finds $'push button\tSalvar' && finds $'label\tNome do arquivo:'; }
wait_until save_read || fail "Qt's save dialog is not read in Portuguese: $(names)"
finds $'push button\tCancelar' || fail "Qt's save dialog has no \"Cancelar\": $(names)"
finds_line $'push button\tSave' && fail "Qt's save dialog says Save: $(names)"
import -window root "${shot%.png}-save-dialog.png"
keys Escape
echo "ok: Qt's file dialog of the viewer's \"Salvar\" reads in Portuguese in an English system"
# Its unsaved text is of no use: the program goes without keeping it.
kill -KILL "$app"
wait_until bash -c "! kill -0 $app 2>/dev/null" || fail "the program did not end"

# The program's own reason, in an English system: a FIFO is refused.
mkfifo lista.txt
start env LANG=C.UTF-8 LC_ALL=C.UTF-8
keys ctrl+Tab ctrl+Tab Tab
xdotool type "$work/lista.txt"
keys Tab Tab space
said="Cannot open file \"$work/lista.txt\". Não é um arquivo comum."
wait_until finds "$said" || fail "not said: $said: $(names)"
import -window root "${shot%.png}-own-reason.png"
keys Return
echo "ok: a FIFO shown: $said"
wait_until viewer || fail "the viewer did not show after the box"
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^View$' | sed -n 1p)"
wmctrl -c View
close

# A Brazilian Portuguese system: the system's own reason is its Portuguese.
if ! locale -a 2>/dev/null | grep -cix 'pt_BR.utf8' >/dev/null; then
  echo "ok: skipped the system's reasons in Portuguese: no pt_BR.UTF-8 locale here (tools/setup test makes it)"
  exit 0
fi
start env LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8
keys ctrl+Tab ctrl+Tab Tab
xdotool type "$work/nada.txt"
keys Tab Tab space
said="Cannot open file \"$work/nada.txt\". Arquivo ou diretório inexistente."
wait_until finds "$said" || fail "not said: $said: $(names)"
import -window root "${shot%.png}-system-reason.png"
keys Return
echo "ok: a missing file shown in a Brazilian Portuguese system: $said"
