#!/usr/bin/env bash
# Runs inside the virtual X server of tools/screenshot.sh: starts Vesk from $VESK_SHOT_DIR,
# starts a query run, selects a site and grabs the screen into $VESK_SHOT_OUT; then, while the
# held queries keep the run going, selects two more sites and points at a failed cell, grabs
# the screen into $VESK_SHOT_DETAILS; then shows the keywords of one site with the chart of two of
# them, grabs the screen into $VESK_SHOT_KEYWORDS and closes the program.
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
# The middle of a site's row (from 0): the top bar is 43 pixels high, the filter box with its
# spacing 24, the list's header 19 and each row 18.
row_y() { echo $((43 + 24 + 19 + $1 * 18 + 9)); }

# Focus starts on "全选"; six tabs reach "开始统计".
xdotool windowfocus --sync "$window"
xdotool key --delay 80 Tab Tab Tab Tab Tab Tab space
sleep 4
# The third site's row.
xdotool mousemove --window "$window" 80 "$(row_y 2)" click 1
sleep 1
xdotool mousemove --window "$window" 600 300
sleep 1
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$VESK_SHOT_OUT"

# The first two sites join the third in the chart.
for row in 0 1; do
    xdotool mousemove --window "$window" 80 "$(row_y $row)" keydown ctrl click 1 keyup ctrl
    sleep 0.5
done
# The third site's Google backlinks cell, which failed on a verification page: its tip says why.
xdotool mousemove --window "$window" 735 "$(row_y 2)"
sleep 2
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$VESK_SHOT_DETAILS"

# The third site alone, and its keywords in the lower pane's second tab (whose middle is 113, 208).
xdotool mousemove --window "$window" 80 "$(row_y 2)" click 1
sleep 0.5
xdotool mousemove --window "$window" 113 208 click 1
sleep 1
# Its first and third keywords (rows of 15 pixels from 273) in the chart.
xdotool mousemove --window "$window" 40 273 click 1
sleep 0.5
xdotool mousemove --window "$window" 40 303 keydown ctrl click 1 keyup ctrl
xdotool mousemove --window "$window" 600 560
sleep 1
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$VESK_SHOT_KEYWORDS"
kill "$vesk"
wait "$vesk" 2>/dev/null || true
