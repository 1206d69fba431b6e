#!/usr/bin/env bash
# Builds the threaded test suites with ThreadSanitizer in build-tsan/ and runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh" "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_TSAN=ON \
    -DVESK_BUILD_GUI=OFF
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
cd "$root/build-tsan"
# The history migration's copy of 100,000 rows runs on one thread: the race detector has nothing
# to watch there and slows it past the time-out on a busy machine.
ctest --output-on-failure -j"$(nproc)" --timeout 300 -L threaded -E '^HistoryMigration\.'
