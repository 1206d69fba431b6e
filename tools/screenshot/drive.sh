#!/usr/bin/env bash
# Runs inside the virtual X server of tools/screenshot.sh: starts Vesk from $VESK_SHOT_DIR,
# starts a query run, selects a site, grabs the screen into $VESK_SHOT_OUT and closes the program.
set -euo pipefail
"$VESK_SHOT_DIR/Vesk" &
vesk=$!
window=""
for _ in $(seq 100); do
    window=$(xdotool search --name 'Tolmi网站收录查询工具' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "The main window did not appear" >&2; exit 1; }
sleep 1
xdotool windowmove "$window" 60 40
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")" # X, Y, WIDTH, HEIGHT

# Focus starts on "全选"; six tabs reach "开始统计".
xdotool windowfocus --sync "$window"
xdotool key --delay 80 Tab Tab Tab Tab Tab Tab space
sleep 4
# The third site's row: the top bar is 43 pixels high, the list header and each row about 22.
xdotool mousemove --window "$window" 80 $((43 + 24 + 2 * 22 + 10)) click 1
sleep 1
xdotool mousemove --window "$window" 600 300
sleep 1
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$VESK_SHOT_OUT"
kill "$vesk"
wait "$vesk" 2>/dev/null || true
