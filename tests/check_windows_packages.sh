#!/usr/bin/env bash
# What a Windows user downloads, used as a user would, under Wine on the
# (virtual) X display of the test run:
# - the portable zip, unpacked anywhere: its torvane-gui.exe starts with
#   nothing but what lies beside it;
# - the installer, run silently without administrator rights: the program
#   and a Start-menu shortcut that starts it in %USERPROFILE%\Torvane; then
#   the uninstaller, after which nothing of it is left;
# - both carry the licences in the folder licencas, each file named in the
#   read-me and readable in Notepad of any Windows (UTF-8 with a byte-order
#   mark, CR LF).
# Needs the Wine prefix to itself: it waits for every process in it to end.
#   check_windows_packages.sh PACKAGE.zip INSTALLER.exe
set -euo pipefail
zip=$1
installer=$2
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
title='Torvane GUI v1.1 (script >= v1.6)'

work=$(mktemp -d)
cleanup() {
  kill "${manager:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
wait_until() {
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# cmd writes to a pipe in the OEM code page, which cannot hold every name a
# profile may have (João); with /u it writes UTF-16.
windows_path() { "$wine" cmd /u /c echo "$1" 2>/dev/null | iconv -f UTF-16LE -t UTF-8 | tr -d '\r'; }
unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
shown() { xwininfo -name "$title" 2>/dev/null | grep -c IsViewable >/dev/null; }
gone() { ! xwininfo -name "$title" >/dev/null 2>&1; }

. "$(dirname "$0")/window_manager.sh"
start_window_manager || fail "no window manager"

# The host user's menus, which Wine's menu builder would fill with the
# prefix's shortcuts: they must be the same at the end.
host_menus() {
  local data=${XDG_DATA_HOME:-$HOME/.local/share} config=${XDG_CONFIG_HOME:-$HOME/.config}
  find "$data/applications" "$data/desktop-directories" "$data/icons" "$data/mime" \
       "$config/menus" -printf '%p %s %T@\n' 2>/dev/null | sort || true
}
menus_before=$(host_menus)

licences=(LICENCAS.txt LGPL-3.txt GPL-3.txt Qt-copyright.txt Qt-traducao-copyright.txt GCC-copyright.txt
          MinGW-w64-copyright.txt)
# The licence files in FOLDER/licencas: exactly those above, each named in
# the read-me beside them, in the form Notepad reads right.
check_licences() {
  local folder=$1 where=$2 file listed
  listed=$(cd "$folder/licencas" 2>/dev/null && ls | sort) || fail "$where: no folder licencas"
  [ "$listed" = "$(printf '%s\n' "${licences[@]}" | sort)" ] ||
    fail "$where: licencas holds $(echo $listed), not ${licences[*]}"
  for file in "${licences[@]}"; do
    [ "$(head -c 3 "$folder/licencas/$file" | xxd -p)" = efbbbf ] ||
      fail "$where: licencas/$file does not start with a UTF-8 byte-order mark"
    ! grep -qv $'\r$' "$folder/licencas/$file" || fail "$where: licencas/$file has bare line feeds"
    grep -qF "$file" "$folder/LEIA-ME.txt" || fail "$where: LEIA-ME.txt does not name licencas/$file"
  done
}

# Shows the main window, then closes it as a user would.
open_and_close() {
  wait_until shown || fail "$1: the main window did not show"
  wmctrl -c "$title"
  wait_until gone || fail "$1: the main window did not close"
}

# The portable copy.
unzip -q "$zip" -d "$work/portable"
folder=$(find "$work/portable" -mindepth 1 -maxdepth 1 -type d)
for file in torvane-gui.exe Qt6Core.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
            translations/qtbase_pt_BR.qm libstdc++-6.dll LEIA-ME.txt demo/script.pl; do
  [ -f "$folder/$file" ] || fail "the zip lacks $file"
done
check_licences "$folder" "the zip"
(cd "$folder" && "$wine" torvane-gui.exe) &
portable=$!
open_and_close "portable copy"
wait "$portable"
echo "ok: the portable copy runs from where it was unpacked ($(du -sh "$zip" | cut -f1))"

# The installer, silently, as the current user.
"$wine" "$installer" /S
programs=$(unix_path "$(windows_path '%LOCALAPPDATA%')\\Programs\\Torvane GUI")
profile=$(unix_path "$(windows_path '%USERPROFILE%')")
shortcut=$(unix_path "$(windows_path '%APPDATA%')\\Microsoft\\Windows\\Start Menu\\Programs\\Torvane GUI.lnk")
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TorvaneGUI'
[ -f "$programs/torvane-gui.exe" ] || fail "not installed in $programs"
[ -f "$programs/translations/qtbase_pt_BR.qm" ] || fail "Qt's translation was not installed in $programs"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
[ -d "$profile/Torvane" ] || fail "no working folder $profile/Torvane"
"$wine" reg query "$key" >/dev/null 2>&1 || fail "no uninstall entry"
check_licences "$programs" "installed"
echo "ok: installed in $programs, with a Start-menu shortcut and the licences"

# Started from its shortcut, it works in the user's folder: the relay
# file appears there, and goes when the window closes.
"$wine" start /unix "$shortcut"
wait_until test -e "$profile/Torvane/output.txt" || fail "the shortcut did not start it in $profile/Torvane"
open_and_close "installed program"
wait_until test ! -e "$profile/Torvane/output.txt" || fail "output.txt was left in $profile/Torvane"
echo "ok: the shortcut starts it in $profile/Torvane"

# The uninstaller hands over to a copy of itself and returns at once; the
# copy goes on removing files, the working folder and the registry key.
# It is done when every process in the prefix has ended.
"$wine" "$programs/Uninstall.exe" /S
timeout 60 "$wineserver" -w || fail "the uninstaller did not finish within a minute"
[ ! -e "$programs" ] || fail "left behind: $(find "$programs" | sed -n 1,10p)"
[ ! -e "$shortcut" ] || fail "the shortcut was left behind"
[ ! -e "$profile/Torvane" ] || fail "the empty working folder was left behind"
! "$wine" reg query "$key" >/dev/null 2>&1 || fail "the uninstall entry was left behind"
[ "$(host_menus)" = "$menus_before" ] ||
  fail "the host's menus changed: $(diff <(echo "$menus_before") <(host_menus) | sed -n 1,10p)"
echo "ok: uninstalled: nothing left behind ($(du -sh "$installer" | cut -f1) installer), the host's menus untouched"
