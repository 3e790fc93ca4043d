#!/usr/bin/env bash
# Takes the pictures of docs/images/ again on an X server of its own: the open-file dialog as
# gatesim shows it, a terminal session on the half adder of examples/, and GTKWave showing the full
# adder's waveform. Usage: scripts/screenshots.sh [BUILD]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
images=$root/docs/images

bash "$root/scripts/install-deps.sh" xterm imagemagick gtkwave
cmake -S "$root" -B "$root/$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
# gatesim brings its dialog program along.
cmake --build "$root/$build" -j 2 --target gatesim >/dev/null
if [ ! -x "$root/$build/gatesim-choose" ]; then
  echo "no $build/gatesim-choose: GTK 3 is missing" >&2
  exit 1
fi
mkdir -p "$images"

work=$(mktemp -d)
server=
viewer=
# A killed process's wait fails, which must not end the cleanup under set -e.
cleanup() {
  [ -n "$viewer" ] && { kill "$viewer" && wait "$viewer"; } 2>/dev/null || true
  [ -n "$server" ] && { kill "$server" && wait "$server"; } 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$work/display")
# A home of its own keeps the dialog's side bar free of whoever runs this.
mkdir -p "$work/home"
export HOME=$work/home
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR

# Waits for a window and gives it the keyboard; there is no window manager to do that.
focus() {
  local window
  window=$(timeout 20 xdotool search --sync --onlyvisible "$@" | head -n 1)
  xdotool windowfocus --sync "$window"
  echo "$window"
}

# The session: the user starts gatesim, presses Enter, picks ha.txt in the dialog, presses Enter
# after the load time and once more at the end.
# The session runs where a clone would be, with the command that make run uses.
session=$HOME/gatesim
mkdir -p "$session"
cp -r "$root/examples" "$session/"
ln -s "$root/$build" "$session/build"
cd "$session"
xterm -geometry 72x17+0+0 -fa 'DejaVu Sans Mono' -fs 12 -bg white -fg black -class GatesimShot \
  -e bash --norc --noprofile -i >/dev/null 2>&1 &
terminal=$(focus --class GatesimShot)
sleep 0.5
xdotool type --delay 0 "PS1='\$ '; clear"
xdotool key Return
sleep 0.3
xdotool type --delay 0 "cd examples && ../build/gatesim"
xdotool key Return
sleep 0.5
xdotool key Return
dialog=$(focus --class gatesim-choose)
sleep 1
import -window "$dialog" "$images/dialog.png"
xdotool key ctrl+l
xdotool type --delay 0 ha.txt
xdotool key Return
sleep 0.5
focus --class GatesimShot >/dev/null
for _ in 1 2; do
  xdotool key Return
  sleep 0.5
done
import -window "$terminal" "$images/session.png"
xdotool type --delay 0 exit
xdotool key Return

# The waveform: the full adder dumped with its wires, its last vector leaving cin out, in GTKWave
# with the top net's signals and the pins of the second half adder.
# It runs in the work folder, so that the window's title names the dump without a folder.
cd "$work"
cp "$root/examples/fa.txt.in" vectors.in
echo 11 >>vectors.in
"$root/$build/gatesim" "$root/examples/fa.txt" vectors.in --vcd fa.vcd --vcd-wires >/dev/null
{
  printf '[treeopen] fa.\n[sst_expanded] 1\n'
  printf '@200\n-fa\n@28\n'
  printf 'fa.%s\n' x y cin s1 c1 c2 sum cout
  printf '@200\n-fa.ha_1\n@28\n'
  printf 'fa.ha_1.%s\n' a b s c
} >fa.gtkw
echo 'gtkwave::/Time/Zoom/Zoom_Best_Fit' >zoom.tcl
gtkwave -S zoom.tcl fa.vcd fa.gtkw >/dev/null 2>&1 &
viewer=$!
waves=$(focus --class gtkwave)
sleep 1
import -window "$waves" "$images/waveform.png"

echo "written: $images/dialog.png $images/session.png $images/waveform.png"

# gatesim-view's pages need no X server: headless Chromium takes them.
bash "$root/scripts/view_screenshots.sh" "$build"
