#!/bin/sh
# Runs a command on the test run's X display under a window manager, as a
# desktop has one: Wine waits for a window manager to take a hidden window
# away, two seconds for each window where there is none.
#   with_window_manager.sh COMMAND [ARGUMENT...]
openbox >/dev/null 2>&1 &
manager=$!
trap 'kill $manager 2>/dev/null' EXIT
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -c 'window id' >/dev/null && break
  sleep 0.1
done
"$@"
