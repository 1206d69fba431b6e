#!/usr/bin/env bash
# Builds the program folder in build/bin and starts the desktop program from it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_BUILD_TESTS=OFF
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting the program in a virtual X server (xvfb-run)." >&2
    exec xvfb-run -a "$root/build/bin/Vesk"
fi
exec "$root/build/bin/Vesk"
