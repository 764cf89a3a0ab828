#!/usr/bin/env bash
# The README's first command without a display, three times over: on a
# virtual display under a window manager, the main window must show under
# its caption every time, named "Torvane GUI" for task bars, whatever
# arguments the program is given.
#   check_headless.sh PROGRAM SCREENSHOT_TOOL
set -euo pipefail
program=$1
screenshot=$2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"

# Records the window's icon name while it is shown, then takes the shot.
cat >probe <<PROBE
#!/usr/bin/env bash
"$program" "\$@" &
app=\$!
# Ended with the probe, so that nothing outlives a failed run.
trap 'kill "\$app" 2>/dev/null' EXIT
trap 'exit 1' TERM
for _ in \$(seq 100); do
  xprop -name 'Torvane GUI v1.1 (script >= v1.6)' _NET_WM_ICON_NAME >icon-name 2>/dev/null
  grep -q '"' icon-name && break
  sleep 0.1
done
wait "\$app"
PROBE
chmod +x probe

for run in 1 2 3; do
  rm -f shot.png icon-name
  xvfb-run -a -s "-screen 0 1024x768x24" \
    "$screenshot" ./probe shot.png -qwindowtitle Wrong -reverse
  [ -s shot.png ] || { echo "run $run: no screenshot" >&2; exit 1; }
  grep -q '"Torvane GUI"' icon-name || { echo "run $run: icon name: $(cat icon-name)" >&2; exit 1; }
  [ ! -e output.txt ] || { echo "run $run: output.txt left behind" >&2; exit 1; }
  echo "run $run: the main window showed"
done
