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
#   VESK_BENCH_ONLY   only these sections, by name, separated by commas or spaces: throughput,
#                     memory, history, list, regex, paced (default: all). The raw results of the
#                     other sections, left in the work folder by an earlier run, are kept and
#                     reported again, so that "VESK_BENCH_ONLY=paced" renews the paced run alone
#   VESK_BENCH_PACED_RUNS    runs of the paced measurement at each delay (default: RUNS, at most
#                            3; each takes about 25 s)
#   VESK_BENCH_PACED_SITES   sites of the paced measurement (default 60)
#   VESK_BENCH_PACED_DELAYS  the mock service's delays (ms) the paced run is measured at
#                            (default "10 0")
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build-bench}" && pwd)
BIN=$BUILD/bin
RUNS=${VESK_BENCH_RUNS:-5}
WORK=${VESK_BENCH_WORK:-/tmp/vesk-bench}
OUT=${VESK_BENCH_OUT:-$ROOT/bench/RESULTS.md}
PORT=18931
METRICS="baidu baiduf baidulast google googlef googlepr alexa sogou sogouf"
ONLY=$(echo "${VESK_BENCH_ONLY:-}" | tr ',' ' ')
for section in $ONLY; do
    case $section in
        throughput | memory | history | list | regex | paced) ;;
        *) echo "run.sh: unknown section in VESK_BENCH_ONLY: $section" >&2; exit 1 ;;
    esac
done
PACED_RUNS=${VESK_BENCH_PACED_RUNS:-$((RUNS < 3 ? RUNS : 3))}
PACED_SITES=${VESK_BENCH_PACED_SITES:-60}
PACED_DELAYS=${VESK_BENCH_PACED_DELAYS:-10 0}
# The addresses the mock service listens on for the paced run, one service host each
# (bench/config-paced.xml); Linux routes all of 127.0.0.0/8 to the loopback interface.
PACED_HOSTS=127.0.0.1,127.0.0.2,127.0.0.3

# Whether a section is to run.
want() {
    [ -z "$ONLY" ] && return 0
    case " $ONLY " in *" $1 "*) return 0 ;; esac
    return 1
}

for tool in /usr/bin/time curl python3 xargs; do
    command -v "$tool" > /dev/null || { echo "run.sh: $tool is missing (tools/packages.txt)" >&2; exit 1; }
done

if [ "${VESK_BENCH_BUILD:-1}" != 0 ]; then
    targets=
    if want throughput || want memory || want paced; then targets="$targets vesk-cli vesk-mock-search"; fi
    if want history; then targets="$targets bench_history"; fi
    if want list; then targets="$targets bench_list"; fi
    if want regex; then targets="$targets bench_regex"; fi
    # The list benchmark on the desktop program's model, in a build of the desktop program.
    if want list && grep -q '^VESK_BUILD_GUI:BOOL=ON' "$BUILD/CMakeCache.txt"; then
        targets="$targets bench_list_qt"
    fi
    # shellcheck disable=SC2086 # one word per target
    cmake --build "$BUILD" --target $targets
fi

RAW=$WORK/results
if [ -z "$ONLY" ]; then
    rm -rf "$RAW"
else
    # Only the chosen sections' raw results are renewed.
    if want throughput; then rm -f "$RAW"/run-10.txt "$RAW"/run-0.txt "$RAW"/baseline-10.txt "$RAW"/baseline-0.txt; fi
    if want memory; then rm -f "$RAW/run-10000.txt"; fi
    if want history; then rm -f "$RAW/history.json"; fi
    if want list; then rm -f "$RAW/list.json" "$RAW/list-qt.json"; fi
    if want regex; then rm -f "$RAW/regex.json"; fi
    if want paced; then rm -rf "$RAW/paced"; fi
fi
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

start_mock() { # delay in ms, [log name, further options of the mock]
    stop_mock
    local delay=$1 log=${2:-mock-$1.log}
    shift $(($# < 2 ? $# : 2))
    local address last=127.0.0.1
    for address in ${PACED_HOSTS//,/ }; do
        if curl -sf "http://$address:$PORT/ping" > /dev/null; then
            echo "run.sh: port $PORT of $address is taken by another program" >&2
            exit 1
        fi
    done
    # With --bind, the last address given is the one to wait for.
    local args=("$@") i
    for ((i = 0; i + 1 < ${#args[@]}; i++)); do
        if [ "${args[i]}" = --bind ]; then last=${args[i + 1]##*,}; fi
    done
    "$BIN/vesk-mock-search" --port $PORT --delay-ms "$delay" "$@" > "$RAW/$log" 2>&1 &
    MOCK_PID=$!
    for _ in $(seq 50); do
        kill -0 "$MOCK_PID" 2> /dev/null || break
        curl -sf "http://$last:$PORT/ping" > /dev/null && return 0
        sleep 0.1
    done
    echo "run.sh: the mock search service did not start" >&2
    exit 1
}

# A program folder with N sites, the benchmark query definitions and an empty history.
make_folder() { # folder, sites, [query definitions (bench/config.xml)]
    rm -rf "$1"
    mkdir -p "$1"
    cp "${3:-$ROOT/bench/config.xml}" "$1/config.xml"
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

# One paced run: one line "wall user sys maxrss_kb figures start_us end_us" appended to FILE
# (start and end on the system clock, as the mock's arrival log has them).
run_paced() { # file, folder
    local out=$RAW/paced/cli-output.csv start end status=0
    start=$(date +%s%6N)
    /usr/bin/time -f "%e %U %S %M" -o "$RAW/time.tmp" "$BIN/vesk-cli" --dir "$2" run --format csv > "$out" || status=$?
    end=$(date +%s%6N)
    if [ "$status" != 0 ]; then
        echo "run.sh: vesk-cli failed in the paced run (status $status, $out)" >&2
        exit 1
    fi
    # The figures read: numeric cells of the metric columns ("-" marks a metric not defined).
    local figures
    figures=$(tr -d '\r' < "$out" | awk -F, 'NR > 1 { for (i = 4; i <= NF; i++) if ($i ~ /^[0-9]+$/) n++ } END { print n + 0 }')
    echo "$(cat "$RAW/time.tmp") $figures $start $end" >> "$1"
}

# The source measured: the commit, and whether src/ differs from it; programs measured as built
# (VESK_BENCH_BUILD=0) may be older.
source_line() {
    local line
    line=$(git -C "$ROOT" log -1 --format=%h 2> /dev/null || echo unknown)
    git -C "$ROOT" diff --quiet HEAD -- src 2> /dev/null || line="$line with uncommitted changes in src/"
    [ "${VESK_BENCH_BUILD:-1}" != 0 ] || line="$line (programs measured as built, not rebuilt)"
    echo "$line"
}

# With VESK_BENCH_ONLY the description of the earlier full run stays, if there is one.
MACHINE_NEW=0
if [ -z "$ONLY" ] || [ ! -f "$RAW/machine.txt" ]; then
    MACHINE_NEW=1
    echo "== machine"
    {
        echo "nproc=$(nproc)"
        echo "cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -1)"
        echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
        echo "source=$(source_line)"
        echo "load_start=$(cut -d' ' -f1-3 /proc/loadavg)"
        echo "runs=$RUNS"
        echo "note=${VESK_BENCH_NOTE:-}"
    } > "$RAW/machine.txt"
    cat "$RAW/machine.txt"
fi

if want throughput; then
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
fi

if want memory; then
echo "== 4. peak memory: 10,000 sites x 9 metrics"
make_folder "$WORK/sites10000" 10000
start_mock 0
for run in $(seq "${VESK_BENCH_MEMORY_RUNS:-1}"); do
    run_cli "$RAW/run-10000.txt" "$WORK/sites10000"
    echo "  run $run: $(tail -1 "$RAW/run-10000.txt")"
done
stop_mock
fi

if want history; then
echo "== 2. history scale: 10,000 sites x 365 days"
mkdir -p "$WORK/history"
cp "$ROOT/bench/config.xml" "$WORK/history/"
"$BIN/bench_history" --dir "$WORK/history" --benchmark_repetitions="$RUNS" \
    --benchmark_out="$RAW/history.json" --benchmark_out_format=json
fi

if want list; then
echo "== 3. list refresh"
"$BIN/bench_list" --benchmark_repetitions="$RUNS" --benchmark_min_time=0.2 \
    --benchmark_out="$RAW/list.json" --benchmark_out_format=json

if [ -x "$BIN/bench_list_qt" ]; then
    "$BIN/bench_list_qt" --benchmark_repetitions="$RUNS" --benchmark_min_time=0.2 \
        --benchmark_out="$RAW/list-qt.json" --benchmark_out_format=json
fi
fi

if want regex; then
echo "== 5. regular expressions"
"$BIN/bench_regex" --benchmark_repetitions="$RUNS" --benchmark_min_time=0.2 \
    --benchmark_out="$RAW/regex.json" --benchmark_out_format=json
fi

if want paced; then
echo "== 6. paced run: $PACED_SITES sites x 3 metrics, one host each"
mkdir -p "$RAW/paced"
{
    echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "source=$(source_line)"
    echo "load_start=$(cut -d' ' -f1-3 /proc/loadavg)"
    echo "runs=$PACED_RUNS"
    echo "sites=$PACED_SITES"
    echo "delays=$PACED_DELAYS"
    echo "routes=1"
} > "$RAW/paced/machine.txt"
cp "$ROOT/bench/config-paced.xml" "$RAW/paced/config.xml"
make_folder "$WORK/paced" "$PACED_SITES" "$ROOT/bench/config-paced.xml"
for delay in $PACED_DELAYS; do
    for run in $(seq "$PACED_RUNS"); do
        # A fresh service per run: its arrival log holds that run's requests alone.
        start_mock "$delay" "paced/mock-$delay-$run.log" --bind "$PACED_HOSTS" \
            --arrivals "$RAW/paced/arrivals-$delay-$run.txt"
        run_paced "$RAW/paced/run-$delay.txt" "$WORK/paced"
        stop_mock
        echo "  delay $delay ms, run $run: $(tail -1 "$RAW/paced/run-$delay.txt"), load $(cut -d' ' -f1-3 /proc/loadavg)"
    done
done
echo "load_end=$(cut -d' ' -f1-3 /proc/loadavg)" >> "$RAW/paced/machine.txt"
fi

if [ "$MACHINE_NEW" = 1 ]; then
    echo "load_end=$(cut -d' ' -f1-3 /proc/loadavg)" >> "$RAW/machine.txt"
fi
python3 "$ROOT/bench/report.py" "$RAW" "$OUT"
echo "== wrote $OUT"
