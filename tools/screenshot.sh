#!/usr/bin/env bash
# Takes the README's picture of the window: the real program under Xvfb, with an image open
# and the QIRN skin chosen, driven by xdotool as a user would drive it.
#   tools/screenshot.sh [OUTPUT.png]      (default: docs/window.png)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
output=$(realpath -m "${1:-$here/docs/window.png}")

bash "$here/build.sh" build
bash "$here/tools/install-missing.sh" xvfb xauth xdotool imagemagick x11-apps

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A stand-in image: the signature at offset 32, zero bytes around it.
image=$work/receiver.bin
head -c 3080192 /dev/zero >"$image"
printf 'SMT07' | dd of="$image" bs=1 seek=32 conv=notrunc status=none

export XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work
export PROGRAM="$here/build/app/Travenor_GUI" IMAGE="$image" SHOT="$work/shot.png" FRAMES="$work/screen"
mkdir -p "$FRAMES"
# The picture is taken from the X server's screen memory (-fbdir), which is what a monitor
# shows. Reading the root window back (xwd -root) is not: there Xvfb gives one flat colour
# for a window that overlaps an earlier one under a window manager, though it is painted.
xvfb-run -a -s "-screen 0 800x600x24 -fbdir $FRAMES" bash -c '
    set -eu
    "$PROGRAM" & program=$!
    window=$(xdotool search --sync --name "^Travenor_GUI - V 1.0$" | head -n 1)
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    # File, then the image name typed into the open dialog.
    xdotool mousemove $((X + 150)) $((Y + 20)) click 1
    sleep 1
    xdotool type --delay 5 "$IMAGE"
    xdotool key Return
    sleep 1
    # The QIRN skin, clicked on its radio indicator.
    xdotool mousemove $((X + 22)) $((Y + 107)) click 1
    sleep 1
    xdotool mousemove 0 0
    sleep 0.2
    convert "xwd:$FRAMES/Xvfb_screen0" -crop "309x351+$X+$Y" +repage "$SHOT"
    kill "$program"
'
mkdir -p "$(dirname "$output")"
cp "$work/shot.png" "$output"
echo "wrote $output"
