#!/usr/bin/env bash
# Starts kestrane-designer-gui on a real X display (Xvfb) and finds its main
# window among the display's top-level windows by its title.
# Usage: real_window_test.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Inside the X server's session: start the program on the display, wait for
# its window, and stop it again.
cat >"$work/session.sh" <<'SESSION'
set -u
unset QT_QPA_PLATFORM  # the real display, not the offscreen platform
"$1" >"$2/program.log" 2>&1 &
pid=$!
status=1
for _ in $(seq 1 100); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Untitled - Kestrane Designer"'; then
    status=0
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
xwininfo -root -tree >"$2/windows.txt" 2>&1 || true
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
exit $status
SESSION

if xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/session.sh" "$program" "$work"; then
  echo "found the window \"Untitled - Kestrane Designer\""
else
  echo "real_window_test: no top-level window titled \"Untitled - Kestrane Designer\"" >&2
  echo "--- windows:" >&2; cat "$work/windows.txt" >&2 || true
  echo "--- program:" >&2; cat "$work/program.log" >&2 || true
  exit 1
fi
