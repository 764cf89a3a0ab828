#!/bin/sh
# Installs the build into a temporary prefix and checks what the desktop
# needs: the program, its start wrapper, a valid desktop entry, the icon in
# the hicolor theme and the demo script.
#   check_install.sh BUILD_DIR
set -eu
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
desktop-file-validate "$prefix/share/applications/torvane-gui.desktop"
for file in bin/torvane-gui bin/torvane-gui-start share/torvane-gui/demo/script.pl; do
  [ -x "$prefix/$file" ] || { echo "not installed or not executable: $file" >&2; exit 1; }
done
for file in share/icons/hicolor/48x48/apps/torvane-gui.png share/icons/hicolor/scalable/apps/torvane-gui.svg; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
grep -qx 'Exec=torvane-gui-start' "$prefix/share/applications/torvane-gui.desktop"
grep -qx 'Categories=Network;FileTransfer;' "$prefix/share/applications/torvane-gui.desktop"

# The wrapper gives the program its working folder, made when missing.
home=$prefix/home
mkdir -p "$home"
printf '#!/bin/sh\npwd > "%s/started-in"\n' "$prefix" > "$prefix/bin/torvane-gui"
HOME=$home "$prefix/bin/torvane-gui-start"
[ "$(cat "$prefix/started-in")" = "$home/Torvane" ]
echo "install check passed"
