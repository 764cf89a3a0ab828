#!/bin/sh
# Runs a command with Windows, under Wine, set to a resolution in pixels
# per inch, as its display settings set it; 96 again afterwards. Wine's
# desktop process and server take the resolution as they start and keep it,
# so they are let end before and after: what runs next starts at 96. The
# command's exit status is kept.
#   at_dpi.sh DPI COMMAND [ARGUMENT...]
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver
set_dpi() {
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  "$wine" reg add 'HKEY_CURRENT_CONFIG\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  timeout 60 "$server" -w
}
dpi=$1
shift
set_dpi "$dpi"
"$@"
status=$?
timeout 60 "$server" -w
set_dpi 96
exit $status
