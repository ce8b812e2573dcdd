# Sourced by the checks that play gamehost in a window: needs the tools named in $1..., makes the
# work folder $work, starts a virtual X server on a display number it picks itself among the free
# ones (DISPLAY exported), and on exit ends the game ($game, when set), the server and the folder.
# fail MESSAGE prints the tail of $work/out and the message, and fails the check.
for tool in "$@"; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/ensure_deps.sh installs it)"; exit 1; }
done
work=$(mktemp -d)
xvfb=""
game=""
cleanup() {
  [ -n "$game" ] && kill "$game" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { tail -40 "$work/out" 2>/dev/null; echo "$1"; exit 1; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
