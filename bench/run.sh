#!/usr/bin/env bash
# Runs every benchmark of bench/ and writes bench/RESULTS.md.
#
#   bench/run.sh [BUILD_DIR]
#
# BUILD_DIR (default: build-bench next to bench/) is a Release build configured with
# -DVESK_BUILD_BENCH=ON; the targets are built first. In a build with the desktop program
# (-DVESK_BUILD_GUI=ON) the list benchmark also runs on its list model. Settings from the environment:
#   VESK_BENCH_RUNS   runs of each measurement, the median is reported (default 5)
#   VESK_BENCH_WORK   work folder: program folders, the 3.65-million-row history database
#                     (made once, kept for later runs) and the raw results (/tmp/vesk-bench)
#   VESK_BENCH_NOTE   a line on what else the machine was doing, for RESULTS.md
#   VESK_BENCH_OUT    the report to write (bench/RESULTS.md)
#   VESK_BENCH_BUILD  0: measure the programs as built, without building first
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build-bench}" && pwd)
BIN=$BUILD/bin
RUNS=${VESK_BENCH_RUNS:-5}
WORK=${VESK_BENCH_WORK:-/tmp/vesk-bench}
OUT=${VESK_BENCH_OUT:-$ROOT/bench/RESULTS.md}
PORT=18931
METRICS="baidu baiduf baidulast google googlef googlepr alexa sogou sogouf"

for tool in /usr/bin/time curl python3 xargs; do
    command -v "$tool" > /dev/null || { echo "run.sh: $tool is missing (tools/packages.txt)" >&2; exit 1; }
done

if [ "${VESK_BENCH_BUILD:-1}" != 0 ]; then
    cmake --build "$BUILD" --target vesk-cli vesk-mock-search bench_history bench_list bench_regex
    # The list benchmark on the desktop program's model, in a build of the desktop program.
    if grep -q '^VESK_BUILD_GUI:BOOL=ON' "$BUILD/CMakeCache.txt"; then
        cmake --build "$BUILD" --target bench_list_qt
    fi
fi

RAW=$WORK/results
rm -rf "$RAW"
mkdir -p "$RAW" "$WORK"

MOCK_PID=
stop_mock() {
    if [ -n "$MOCK_PID" ]; then
        kill "$MOCK_PID" 2> /dev/null || true
        wait "$MOCK_PID" 2> /dev/null || true
        MOCK_PID=
    fi
}
trap stop_mock EXIT

start_mock() { # delay in ms
    stop_mock
    if curl -sf "http://127.0.0.1:$PORT/ping" > /dev/null; then
        echo "run.sh: port $PORT is taken by another program" >&2
        exit 1
    fi
    "$BIN/vesk-mock-search" --port $PORT --delay-ms "$1" > "$RAW/mock-$1.log" 2>&1 &
    MOCK_PID=$!
    for _ in $(seq 50); do
        kill -0 "$MOCK_PID" 2> /dev/null || break
        curl -sf "http://127.0.0.1:$PORT/ping" > /dev/null && return 0
        sleep 0.1
    done
    echo "run.sh: the mock search service did not start" >&2
    exit 1
}

# A program folder with N sites, the benchmark query definitions and an empty history.
make_folder() { # folder, sites
    rm -rf "$1"
    mkdir -p "$1"
    cp "$ROOT/bench/config.xml" "$1/"
    {
        echo '<?xml version="1.0" encoding="utf-8"?>'
        echo '<websites>'
        seq -f '	<website site="site%05g.example.com"/>' 1 "$2"
        echo '</websites>'
    } > "$1/WebSite.xml"
    "$BIN/vesk-cli" --dir "$1" init > /dev/null
}

# One line "wall user sys maxrss_kb" per run appended to FILE.
run_cli() { # file, folder
    local out=$RAW/cli-output.csv
    /usr/bin/time -f "%e %U %S %M" -o "$RAW/time.tmp" "$BIN/vesk-cli" --dir "$2" run --format csv > "$out"
    local rows
    rows=$(($(wc -l < "$out") - 1))
    # A metric cell without a figure: "-" (none) or empty (a failed query).
    if tr -d '\r' < "$out" | awk -F, 'NR > 1 { for (i = 4; i <= NF; i++) if ($i == "" || $i == "-") bad = 1 } END { exit !bad }'; then
        echo "run.sh: vesk-cli left figures empty ($out)" >&2
        exit 1
    fi
    echo "$(cat "$RAW/time.tmp") $rows" >> "$1"
}

# The baseline a user might script: five curl processes, each keeping its connection alive
# over a hundred addresses, and grep picking the figures out.
run_baseline() { # file, url list
    /usr/bin/time -f "%e %U %S %M" -o "$RAW/time.tmp" bash -c \
        "xargs -P 5 -n 100 curl -s < '$2' | grep -aoE 'PageRank: [0-9]+|\"rank\": [0-9]+|[0-9]{1,3}(,[0-9]{3})+' | wc -l > '$RAW/baseline-count'"
    echo "$(cat "$RAW/time.tmp") $(cat "$RAW/baseline-count")" >> "$1"
}

echo "== machine"
{
    echo "nproc=$(nproc)"
    echo "cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -1)"
    echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "load_start=$(cut -d' ' -f1-3 /proc/loadavg)"
    echo "runs=$RUNS"
    echo "note=${VESK_BENCH_NOTE:-}"
} > "$RAW/machine.txt"
cat "$RAW/machine.txt"

echo "== 1. query run throughput: 500 sites x 9 metrics"
make_folder "$WORK/sites500" 500
for site in $(seq -f 'site%05g.example.com' 1 500); do
    for metric in $METRICS; do
        echo "http://127.0.0.1:$PORT/$metric?q=$site"
    done
done > "$WORK/urls500.txt"
for delay in 10 0; do
    start_mock "$delay"
    for run in $(seq "$RUNS"); do
        run_cli "$RAW/run-$delay.txt" "$WORK/sites500"
        run_baseline "$RAW/baseline-$delay.txt" "$WORK/urls500.txt"
        echo "  delay $delay ms, run $run: vesk-cli $(tail -1 "$RAW/run-$delay.txt"), baseline $(tail -1 "$RAW/baseline-$delay.txt")"
    done
done

echo "== 4. peak memory: 10,000 sites x 9 metrics"
make_folder "$WORK/sites10000" 10000
start_mock 0
for run in $(seq "${VESK_BENCH_MEMORY_RUNS:-1}"); do
    run_cli "$RAW/run-10000.txt" "$WORK/sites10000"
    echo "  run $run: $(tail -1 "$RAW/run-10000.txt")"
done
stop_mock

echo "== 2. history scale: 10,000 sites x 365 days"
mkdir -p "$WORK/history"
cp "$ROOT/bench/config.xml" "$WORK/history/"
"$BIN/bench_history" --dir "$WORK/history" --benchmark_repetitions="$RUNS" \
    --benchmark_out="$RAW/history.json" --benchmark_out_format=json

echo "== 3. list refresh"
"$BIN/bench_list" --benchmark_repetitions="$RUNS" --benchmark_min_time=0.2 \
    --benchmark_out="$RAW/list.json" --benchmark_out_format=json

if [ -x "$BIN/bench_list_qt" ]; then
    "$BIN/bench_list_qt" --benchmark_repetitions="$RUNS" --benchmark_min_time=0.2 \
        --benchmark_out="$RAW/list-qt.json" --benchmark_out_format=json
fi

echo "== 5. regular expressions"
"$BIN/bench_regex" --benchmark_repetitions="$RUNS" --benchmark_min_time=0.2 \
    --benchmark_out="$RAW/regex.json" --benchmark_out_format=json

echo "load_end=$(cut -d' ' -f1-3 /proc/loadavg)" >> "$RAW/machine.txt"
python3 "$ROOT/bench/report.py" "$RAW" "$OUT"
echo "== wrote $OUT"
