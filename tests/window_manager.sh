# Sourced by the checks that drive a program on a virtual X display.
# start_window_manager starts openbox and returns once it has taken the
# display (manager: its process), or says why not and fails.
#
# A window mapped before the manager manages the display may never be
# shown, so nothing starts before. On a machine busy with builds the
# manager has taken longer than twenty seconds to take the display, and now
# and then it ends before it has, silently: it is given a minute, and one
# that ended is started again, three times at most.

window_manager_managing() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -c 'window id' >/dev/null
}

start_window_manager() {
  local said attempt status
  said=$(mktemp)
  for attempt in 1 2 3; do
    openbox >/dev/null 2>"$said" &
    manager=$!
    for _ in $(seq 600); do
      if window_manager_managing; then
        rm -f "$said"
        return 0
      fi
      kill -0 "$manager" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$manager" 2>/dev/null; then
      echo "the window manager has not taken the display after a minute: $(cat "$said")" >&2
      rm -f "$said"
      return 1
    fi
    status=0
    wait "$manager" || status=$?
    echo "the window manager ended before it took the display (attempt $attempt, status $status): $(cat "$said")" >&2
  done
  rm -f "$said"
  return 1
}
