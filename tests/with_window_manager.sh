#!/usr/bin/env bash
# Runs a command on the test run's X display under a window manager, as a
# desktop has one: Wine waits for a window manager to take a hidden window
# away, two seconds for each window where there is none.
#   with_window_manager.sh COMMAND [ARGUMENT...]
. "$(dirname "$0")/window_manager.sh"
manager=
trap 'kill $manager 2>/dev/null' EXIT
start_window_manager || exit 1
"$@"
