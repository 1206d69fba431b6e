#!/usr/bin/env bash
# tools/screenshot.sh [BUILD_DIR]: takes docs/screenshot.png, the main window after a query run,
# docs/screenshot-details.png, the same run with a failed cell's tip, a chart of three sites
# and the run's progress in the status bar, and docs/screenshot-keywords.png, the keyword view of
# a site during the run with the position chart of two of its keywords; and
# docs/screenshot-report.png, the first screen of `vesk-cli report` on the same history, as a
# headless Chromium renders it.
#
# Builds the program (in build/ unless told otherwise; the folder of tools/run.sh), lays out a program folder in a temporary
# directory whose config.xml points at a local web server (tools/screenshot/serve.py answering
# with prepared result pages, failures and requests it never answers) and whose history database
# holds two weeks of figures and keyword positions (added with vesk-cli), runs figures and
# positions together, starts Vesk in a virtual X server, presses "开始统计" and selects
# sites with xdotool, and grabs the screen with ImageMagick's import.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/tools/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_BUILD_TESTS=OFF
fi
cmake --build "$build" --target Vesk vesk-cli

work=$(mktemp -d)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

cp "$build/bin/Vesk" "$build/bin/vesk-cli" "$build/bin/vesk.db" "$work/"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$root/tools/screenshot/prepare.py" "$work" "$port"
"$work/vesk-cli" --dir "$work" keyword add www.python.org "python 教程" "python 下载" "编程语言" \
    "pip 安装" "python 官网" asyncio > /dev/null
python3 "$root/tools/screenshot/positions.py" "$work"
# The report of the two weeks stored, before the run adds today.
mkdir -p "$root/docs"
"$work/vesk-cli" --dir "$work" report "$work/report.html"
browser=${VESK_CHROMIUM:-$(command -v chromium || command -v chromium-browser || command -v google-chrome)}
"$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync --hide-scrollbars \
    --user-data-dir="$work/browser" --window-size=1280,900 \
    --screenshot="$root/docs/screenshot-report.png" "file://$work/report.html" 2> /dev/null
# 开始统计 queries figures and keyword positions together.
printf '[MainWindow]\nRunContent=2\n' > "$work/vesk-window.ini"
python3 "$root/tools/screenshot/serve.py" "$port" "$work/pages" &
server_pid=$!

export VESK_SHOT_DIR=$work VESK_SHOT_OUT=$root/docs/screenshot.png
export VESK_SHOT_DETAILS=$root/docs/screenshot-details.png
export VESK_SHOT_KEYWORDS=$root/docs/screenshot-keywords.png
xvfb-run -a -s "-screen 0 1600x1000x24" bash "$root/tools/screenshot/drive.sh"
echo "Wrote $VESK_SHOT_OUT, $VESK_SHOT_DETAILS, $VESK_SHOT_KEYWORDS and $root/docs/screenshot-report.png"
