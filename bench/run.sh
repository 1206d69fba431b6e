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
#                     memory, history, list, regex, paced, archive, team, loaders, positions, ranks
#                     (default: all).
#                     The raw results
#                     of the other sections, left in the work folder by an earlier run, are kept
#                     and reported again, so that "VESK_BENCH_ONLY=paced" renews the paced run alone
#   VESK_BENCH_PACED_RUNS    runs of the paced measurement at each delay (default: RUNS, at most
#                            3; each takes about 25 s)
#   VESK_BENCH_PACED_SITES   sites of the paced measurement (default 60)
#   VESK_BENCH_PACED_DELAYS  the mock service's delays (ms) the paced run is measured at
#                            (default "10 0")
#   VESK_BENCH_MEMORY_RUNS   runs of the 10,000-site memory measurement (default: RUNS, at
#                            least 5); the median and the largest peak are reported
#   VESK_BENCH_REPARSE_RUNS  runs of `vesk-cli reparse` over the 10,000-site day in the answer
#                            archive section (default: RUNS, at most 3; each takes about 20 s)
#   VESK_BENCH_COMPARISONS   times the throughput comparison with the curl baseline is made, back
#                            to back, each of RUNS runs of both tools at both delays (default 3)
#   VESK_BENCH_TEAM_RUNS     runs of the shared run and of its single-process comparison in the
#                            team database section (default: RUNS, at most 3; about 45 s a pair)
#   VESK_BENCH_RANK_RUNS     runs of the paced keyword-position run (default 1; each takes about
#                            13 minutes, the Baidu host's pages one interval apart)
#   VESK_BENCH_RANK_KEYWORDS keywords of that run on each of its two engines (default 1000)
#   VESK_BENCH_LOADERS_CONFIG  elements of the loaders section's config.xml (default 200000)
#   VESK_BENCH_LOADERS_SITES   sites of its WebSite.xml and of its import (default 100000); each
#                              is measured at a tenth too
#
# The team database section needs Debian's postgresql package: it starts a private server of its
# own on port 18932 (shared_buffers 1536MB, the rest default) with its cluster in the work folder
# (kept, like the history database, with the 3.65 million rows copied into it), as the user
# nobody when run as root.
#
# The answer archive section needs the sqlite3 command-line tool, to read the archives' sizes; it
# compares archiving off with the curl baseline of the throughput section, and reparses the
# answers of the 10,000-site folder of the memory section when that folder holds a whole day of
# them from the programs measured (else it makes one with a run of its own).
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
        throughput | memory | history | list | regex | paced | archive | team | loaders | positions | ranks) ;;
        *) echo "run.sh: unknown section in VESK_BENCH_ONLY: $section" >&2; exit 1 ;;
    esac
done
RANK_RUNS=${VESK_BENCH_RANK_RUNS:-1}
RANK_KEYWORDS=${VESK_BENCH_RANK_KEYWORDS:-1000}
PACED_RUNS=${VESK_BENCH_PACED_RUNS:-$((RUNS < 3 ? RUNS : 3))}
PACED_SITES=${VESK_BENCH_PACED_SITES:-60}
PACED_DELAYS=${VESK_BENCH_PACED_DELAYS:-10 0}
REPARSE_RUNS=${VESK_BENCH_REPARSE_RUNS:-$((RUNS < 3 ? RUNS : 3))}
# Peak memory varies from run to run (what the workers and the archive's writer hold at once):
# at least five runs, judged by the largest.
MEMORY_RUNS=${VESK_BENCH_MEMORY_RUNS:-$((RUNS > 5 ? RUNS : 5))}
TEAM_RUNS=${VESK_BENCH_TEAM_RUNS:-$((RUNS < 3 ? RUNS : 3))}
CONFIG_ELEMENTS=${VESK_BENCH_LOADERS_CONFIG:-200000}
LIST_SITES=${VESK_BENCH_LOADERS_SITES:-100000}
COMPARISONS=${VESK_BENCH_COMPARISONS:-3}
PG_PORT=18932
PG_SHARED_BUFFERS=1536MB
# The allocator settings of the archive section's second pair of runs: glibc neither trims a
# thread's heap nor maps large blocks of its own, so that a freed page body is reused as it is.
NO_TRIM=glibc.malloc.trim_threshold=268435456:glibc.malloc.mmap_threshold=33554432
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
if want archive && ! command -v sqlite3 > /dev/null; then
    echo "run.sh: sqlite3 is missing (apt-get install -y sqlite3)" >&2
    exit 1
fi

if [ "${VESK_BENCH_BUILD:-1}" != 0 ]; then
    targets=
    if want throughput || want memory || want paced || want archive; then
        targets="$targets vesk-cli vesk-mock-search"
    fi
    if want team; then targets="$targets vesk-cli vesk-mock-search"; fi
    if want loaders; then targets="$targets vesk-cli"; fi
    if want positions; then targets="$targets bench_positions"; fi
    if want history || want team; then targets="$targets bench_history"; fi
    if want list; then targets="$targets bench_list"; fi
    if want regex; then targets="$targets bench_regex"; fi
    if want ranks; then targets="$targets bench_rank vesk-mock-search"; fi
    # The list benchmark on the desktop program's model, in a build of the desktop program.
    if want list && grep -q '^VESK_BUILD_GUI:BOOL=ON' "$BUILD/CMakeCache.txt"; then
        targets="$targets bench_list_qt bench_keywords"
    fi
    # shellcheck disable=SC2086 # one word per target
    cmake --build "$BUILD" --target $targets
fi

RAW=$WORK/results
if [ -z "$ONLY" ]; then
    rm -rf "$RAW"
else
    # Only the chosen sections' raw results are renewed.
    if want throughput; then
        rm -f "$RAW"/run-10*.txt "$RAW"/run-0*.txt "$RAW"/baseline-10*.txt "$RAW"/baseline-0*.txt \
            "$RAW"/throughput.txt "$RAW"/answers-500.txt "$RAW"/comparison-loads.txt
    fi
    if want memory; then rm -f "$RAW/run-10000.txt"; fi
    if want history; then rm -f "$RAW/history.json"; fi
    if want list; then rm -f "$RAW/list.json" "$RAW/list-qt.json"; fi
    if want regex; then rm -f "$RAW/regex.json"; fi
    if want paced; then rm -rf "$RAW/paced"; fi
    if want archive; then rm -rf "$RAW/archive"; fi
    if want team; then rm -rf "$RAW/team"; fi
    if want loaders; then rm -rf "$RAW/loaders"; fi
    if want positions; then rm -f "$RAW"/positions-*.json; fi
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
PG_BIN=
PG_DATA=$WORK/pg
PG_AS=
stop_pg() {
    if [ -n "$PG_BIN" ] && [ -f "$PG_DATA/postmaster.pid" ]; then
        $PG_AS "$PG_BIN/pg_ctl" -D "$PG_DATA" -m fast -w stop > /dev/null || true
    fi
}
trap 'stop_mock; stop_pg' EXIT

# A private PostgreSQL server on 127.0.0.1:$PG_PORT with a database "vesk" that the user "vesk"
# reaches without a password; its cluster stays in the work folder for the next run.
start_pg() {
    PG_BIN=$(find /usr/lib/postgresql -path '*/bin/pg_ctl' 2> /dev/null | sort -V | tail -1)
    PG_BIN=${PG_BIN%/pg_ctl}
    if [ -z "$PG_BIN" ]; then
        echo "run.sh: the team database section needs the PostgreSQL server (apt-get install -y postgresql)" >&2
        exit 1
    fi
    if [ "$(id -u)" = 0 ]; then
        # The server refuses to run as root.
        PG_AS="setpriv --reuid=65534 --regid=65534 --clear-groups"
        chmod o+x "$WORK"
    fi
    if [ ! -f "$PG_DATA/PG_VERSION" ]; then
        rm -rf "$PG_DATA"
        mkdir -p "$PG_DATA"
        [ -z "$PG_AS" ] || chown 65534:65534 "$PG_DATA"
        $PG_AS "$PG_BIN/initdb" -D "$PG_DATA" -U vesk --auth=trust -E UTF8 --no-locale > /dev/null
    fi
    # The buffer cache holds the 3.65-million-row history (1.1 GB with its indexes), as a team's
    # server would be set up for its data; PostgreSQL's default of 128 MB is for small machines.
    $PG_AS "$PG_BIN/pg_ctl" -D "$PG_DATA" -l "$PG_DATA/server.log" -w -t 60 \
        -o "-p $PG_PORT -k $PG_DATA -c listen_addresses=127.0.0.1 -c shared_buffers=$PG_SHARED_BUFFERS" \
        start > /dev/null
    "$PG_BIN/psql" -h 127.0.0.1 -p $PG_PORT -U vesk -d postgres -qtAc \
        "SELECT 1 FROM pg_database WHERE datname = 'vesk'" | grep -q 1 ||
        "$PG_BIN/psql" -h 127.0.0.1 -p $PG_PORT -U vesk -d postgres -qc 'CREATE DATABASE vesk'
}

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

# One line "wall user sys maxrss_kb rows minor_faults" per run of `vesk-cli run` appended to
# FILE; further arguments are settings of the environment for that run (NAME=value).
run_counted() { # file, folder, [NAME=value...]
    local file=$1 folder=$2 out=$RAW/cli-output.csv
    shift 2
    env "$@" /usr/bin/time -f "%e %U %S %M %R" -o "$RAW/time.tmp" "$BIN/vesk-cli" --dir "$folder" run --format csv > "$out"
    if tr -d '\r' < "$out" | awk -F, 'NR > 1 { for (i = 4; i <= NF; i++) if ($i == "" || $i == "-") bad = 1 } END { exit !bad }'; then
        echo "run.sh: vesk-cli left figures empty ($out)" >&2
        exit 1
    fi
    local t
    read -r -a t < "$RAW/time.tmp"
    echo "${t[0]} ${t[1]} ${t[2]} ${t[3]} $(($(wc -l < "$out") - 1)) ${t[4]}" >> "$file"
}

# What the answer archive of a program folder holds, as lines "name=value": its answers, their
# stored (compressed) and raw bytes, those stored without a dictionary, the dictionaries, the
# file's size and pages. Read once no program has the file open.
archive_stats() { # folder, file
    local db=$1/answers.db
    if [ ! -f "$db" ]; then
        echo "run.sh: $db is missing" >&2
        exit 1
    fi
    {
        echo "file_bytes=$(stat -c %s "$db")"
        echo "wal_bytes=$(stat -c %s "$db-wal" 2> /dev/null || echo 0)"
        sqlite3 -separator = "$db" \
            "SELECT 'answers', COUNT(*) FROM ANSWERS;
             SELECT 'stored_bytes', COALESCE(SUM(LENGTH(Body)), 0) FROM ANSWERS;
             SELECT 'raw_bytes', COALESCE(SUM(Size), 0) FROM ANSWERS;
             SELECT 'plain_answers', COUNT(*) FROM ANSWERS WHERE Dict = 0;
             SELECT 'plain_stored_bytes', COALESCE(SUM(LENGTH(Body)), 0) FROM ANSWERS WHERE Dict = 0;
             SELECT 'plain_raw_bytes', COALESCE(SUM(Size), 0) FROM ANSWERS WHERE Dict = 0;
             SELECT 'days', COUNT(DISTINCT Day) FROM ANSWERS;
             SELECT 'dicts', COUNT(*) FROM DICTS;
             SELECT 'dict_bytes', COALESCE(SUM(LENGTH(Dict)), 0) FROM DICTS;
             SELECT 'page_size', page_size FROM pragma_page_size;
             SELECT 'page_count', page_count FROM pragma_page_count;
             SELECT 'freelist_count', freelist_count FROM pragma_freelist_count;"
    } > "$2"
}

load_now() { cut -d' ' -f1-3 /proc/loadavg; }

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
THROUGHPUT_LOAD=$(load_now)
make_folder "$WORK/sites500" 500
for site in $(seq -f 'site%05g.example.com' 1 500); do
    for metric in $METRICS; do
        echo "http://127.0.0.1:$PORT/$metric?q=$site"
    done
done > "$WORK/urls500.txt"
# The comparison with the baseline, made COMPARISONS times back to back: each gives its own
# ratios (medians of RUNS runs of each tool), so that their spread shows how well they hold.
for comparison in $(seq "$COMPARISONS"); do
    for delay in 10 0; do
        start_mock "$delay"
        for run in $(seq "$RUNS"); do
            run_cli "$RAW/run-$delay-$comparison.txt" "$WORK/sites500"
            run_baseline "$RAW/baseline-$delay-$comparison.txt" "$WORK/urls500.txt"
            echo "  comparison $comparison, delay $delay ms, run $run: vesk-cli $(tail -1 "$RAW/run-$delay-$comparison.txt"), baseline $(tail -1 "$RAW/baseline-$delay-$comparison.txt"), load $(load_now)"
        done
        tail -n "$RUNS" "$RAW/run-$delay-$comparison.txt" >> "$RAW/run-$delay.txt"
        tail -n "$RUNS" "$RAW/baseline-$delay-$comparison.txt" >> "$RAW/baseline-$delay.txt"
    done
    load_now >> "$RAW/comparison-loads.txt"
done
stop_mock
# When these runs were measured (the archive section compares with their baseline), and the
# answers they archived: 2 × COMPARISONS × RUNS runs of the same 4,500 items.
{
    echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "source=$(source_line)"
    echo "load_start=$THROUGHPUT_LOAD"
    echo "load_end=$(load_now)"
    echo "comparisons=$COMPARISONS"
    echo "runs=$RUNS"
} > "$RAW/throughput.txt"
archive_stats "$WORK/sites500" "$RAW/answers-500.txt"
fi

if want memory; then
echo "== 4. peak memory: 10,000 sites x 9 metrics"
make_folder "$WORK/sites10000" 10000
start_mock 0
for run in $(seq "$MEMORY_RUNS"); do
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
if [ -x "$BIN/bench_keywords" ]; then
    "$BIN/bench_keywords" --benchmark_repetitions="$RUNS" --benchmark_min_time=0.2 \
        --benchmark_out="$RAW/keywords.json" --benchmark_out_format=json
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

if want ranks; then
echo "== 10. paced keyword positions: $RANK_KEYWORDS keywords x 2 engines, 3 pages deep"
rm -rf "$RAW/ranks"
mkdir -p "$RAW/ranks"
{
    echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "source=$(source_line)"
    echo "load_start=$(cut -d' ' -f1-3 /proc/loadavg)"
    echo "runs=$RANK_RUNS"
    echo "keywords=$RANK_KEYWORDS"
    echo "sites=$PACED_SITES"
} > "$RAW/ranks/machine.txt"
for run in $(seq "$RANK_RUNS"); do
    start_mock 0 "ranks/mock-$run.log" --bind "$PACED_HOSTS" --arrivals "$RAW/ranks/arrivals-$run.txt"
    "$BIN/bench_rank" --paced "$ROOT/bench/config-paced.xml" --ranks "$ROOT/data/config.xml" \
        --arrivals "$RAW/ranks/arrivals-$run.txt" --keywords "$RANK_KEYWORDS" \
        --sites "$PACED_SITES" --port $PORT > "$RAW/ranks/run-$run.txt"
    stop_mock
    echo "  run $run: $(tr '\n' ' ' < "$RAW/ranks/run-$run.txt" | cut -c1-120)"
done
echo "load_end=$(cut -d' ' -f1-3 /proc/loadavg)" >> "$RAW/ranks/machine.txt"
fi

if want archive; then
echo "== 7. answer archive"
A=$RAW/archive
mkdir -p "$A"
{
    echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "source=$(source_line)"
    echo "load_start=$(load_now)"
    echo "runs=$RUNS"
    echo "reparse_runs=$REPARSE_RUNS"
    echo "no_trim=$NO_TRIM"
} > "$A/machine.txt"
# The bench config with archiving switched off, every other byte kept.
sed 's#</config>#  <archive enabled="no"/>\n</config>#' "$ROOT/bench/config.xml" > "$A/config-off.xml"
if ! grep -q '^  <archive enabled="no"/>$' "$A/config-off.xml"; then
    echo "run.sh: could not switch archiving off in $A/config-off.xml" >&2
    exit 1
fi
make_folder "$WORK/archive-on" 500
make_folder "$WORK/archive-off" 500 "$A/config-off.xml"
start_mock 0 archive/mock-0.log

echo "-- 7.1 CPU per item, archiving on and off, 500 sites x 9 metrics, 0 ms delay"
# The first run into the new answers.db trains the host's dictionary from its first answers, and
# leaves exactly the 4,500 answers of one run; the later runs use the stored dictionary, as
# section 1's runs at 0 ms do.
run_counted "$A/first-on.txt" "$WORK/archive-on"
archive_stats "$WORK/archive-on" "$A/answers-first.txt"
echo "  first run, archiving on: $(tail -1 "$A/first-on.txt"), load $(load_now)"
for run in $(seq "$RUNS"); do
    # On and off take turns at going first; the second pair runs with glibc's heap trimming off.
    if [ $((run % 2)) = 1 ]; then order="on off"; else order="off on"; fi
    for mode in $order; do
        run_counted "$A/run-$mode.txt" "$WORK/archive-$mode"
    done
    for mode in $order; do
        run_counted "$A/run-$mode-notrim.txt" "$WORK/archive-$mode" GLIBC_TUNABLES="$NO_TRIM"
    done
    load_now >> "$A/loads.txt"
    echo "  run $run: on $(tail -1 "$A/run-on.txt"), off $(tail -1 "$A/run-off.txt"), on without trimming $(tail -1 "$A/run-on-notrim.txt"), off without trimming $(tail -1 "$A/run-off-notrim.txt"), load $(load_now)"
done
stop_mock

echo "-- 7.3 reparse of a 10,000-site day"
# The 10,000-site folder of the memory section, when it holds a whole day of answers of the
# bench config written by the programs measured; else a run of this section fills it.
folder=$WORK/sites10000
day=
if [ -f "$folder/answers.db" ] && [ "$folder/answers.db" -nt "$BIN/vesk-cli" ] &&
    cmp -s "$folder/config.xml" "$ROOT/bench/config.xml"; then
    day=$(sqlite3 "$folder/answers.db" "SELECT MAX(Day) FROM ANSWERS")
    latest=$(sqlite3 "$folder/answers.db" \
        "SELECT COUNT(*) FROM (SELECT 1 FROM ANSWERS WHERE Day = '$day' GROUP BY Site, Definition)")
    [ "$latest" = 90000 ] || day=
fi
if [ -n "$day" ]; then
    echo "made=memory" >> "$A/machine.txt"
else
    make_folder "$folder" 10000
    start_mock 0 archive/mock-10000.log
    run_counted "$A/make-10000.txt" "$folder"
    stop_mock
    echo "  the run that archived the day: $(tail -1 "$A/make-10000.txt")"
    day=$(sqlite3 "$folder/answers.db" "SELECT MAX(Day) FROM ANSWERS")
    echo "made=archive" >> "$A/machine.txt"
fi
echo "day=$day" >> "$A/machine.txt"
archive_stats "$folder" "$A/answers-10000.txt"
for run in $(seq "$REPARSE_RUNS"); do
    load=$(load_now)
    /usr/bin/time -f "%e %U %S %M %R" -o "$RAW/time.tmp" \
        "$BIN/vesk-cli" --dir "$folder" reparse --date "$day" --format csv > /dev/null 2> "$A/reparse.err"
    # "90000 answers of <day> read again, 0 changed"
    count=$(sed -n 's/^\([0-9][0-9]*\) answers of .* read again, .*/\1/p' "$A/reparse.err")
    changed=$(sed -n 's/.* read again, \([0-9][0-9]*\) changed$/\1/p' "$A/reparse.err")
    read -r -a t < "$RAW/time.tmp"
    echo "${t[0]} ${t[1]} ${t[2]} ${t[3]} ${count:-0} ${t[4]} ${changed:--1}" >> "$A/reparse.txt"
    echo "$load" >> "$A/reparse-loads.txt"
    echo "  run $run: $(tail -1 "$A/reparse.txt"), load before $load"
done
echo "load_end=$(load_now)" >> "$A/machine.txt"
fi

if want team; then
echo "== 8. team database: PostgreSQL"
T=$RAW/team
mkdir -p "$T"
start_pg
DB=postgresql://vesk@127.0.0.1:$PG_PORT/vesk
{
    echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "source=$(source_line)"
    echo "load_start=$(load_now)"
    echo "runs=$TEAM_RUNS"
    echo "server=$("$PG_BIN/postgres" --version)"
    echo "shared_buffers=$PG_SHARED_BUFFERS"
} > "$T/machine.txt"

echo "-- 8.1 history of 10,000 sites x 365 days on the server"
mkdir -p "$WORK/history"
cp "$ROOT/bench/config.xml" "$WORK/history/"
"$BIN/bench_history" --dir "$WORK/history" --db "$DB" --benchmark_repetitions="$RUNS" \
    --benchmark_out="$T/history.json" --benchmark_out_format=json

echo "-- 8.2 one run of 500 sites x 9 metrics shared by three processes"
# Three hosts of three metrics each, each host paced; every process paces on its own, as a
# machine with its own outgoing address does. The service sees only its hosts: one mock serves
# all three.
SHARED_SITES=500
SHARED_INTERVAL=20
{
    sed -e '/name="\(alexa\|sogou\|sogouf\)"/ s#127\.0\.0\.1#127.0.0.3#' \
        -e '/name="\(google\|googlef\|googlepr\)"/ s#127\.0\.0\.1#127.0.0.2#' \
        -e "s#^<config>#<config>\\
  <host name=\"127.0.0.1\" interval=\"$SHARED_INTERVAL\" jitter=\"0\" retries=\"0\" cooldown=\"0\"/>\\
  <host name=\"127.0.0.2\" interval=\"$SHARED_INTERVAL\" jitter=\"0\" retries=\"0\" cooldown=\"0\"/>\\
  <host name=\"127.0.0.3\" interval=\"$SHARED_INTERVAL\" jitter=\"0\" retries=\"0\" cooldown=\"0\"/>#" \
        "$ROOT/bench/config.xml"
} > "$T/config.xml"
for host in 127.0.0.1 127.0.0.2 127.0.0.3; do
    if [ "$(grep -c "url=\"http://$host:" "$T/config.xml")" != 3 ] ||
        ! grep -q "<host name=\"$host\"" "$T/config.xml"; then
        echo "run.sh: $T/config.xml does not give $host three metrics and a pace" >&2
        exit 1
    fi
done
echo "sites=$SHARED_SITES" >> "$T/machine.txt"
echo "interval=$SHARED_INTERVAL" >> "$T/machine.txt"
"$PG_BIN/psql" -h 127.0.0.1 -p $PG_PORT -U vesk -d postgres -qc 'DROP DATABASE IF EXISTS shared' \
    -c 'CREATE DATABASE shared'
SHARED_DB=postgresql://vesk@127.0.0.1:$PG_PORT/shared
for machine in 1 2 3; do
    make_folder "$WORK/shared-$machine" "$SHARED_SITES" "$T/config.xml"
done
# The site list goes into the database from the first folder's WebSite.xml.
"$BIN/vesk-cli" --dir "$WORK/shared-1" --db "$SHARED_DB" init > /dev/null
start_mock 0 team/mock.log --bind "$PACED_HOSTS"
# A whole run's table has a row per site and a figure in every cell.
check_table() { # csv file
    if [ "$(($(wc -l < "$1") - 1))" != "$SHARED_SITES" ] ||
        tr -d '\r' < "$1" | awk -F, 'NR > 1 { for (i = 4; i <= NF; i++) if ($i !~ /^[0-9]/) bad = 1 } END { exit !bad }'; then
        echo "run.sh: $1 is not the whole run's table" >&2
        exit 1
    fi
}
# Each process starts three at once.
shared_run() {
    local pids= machine pid
    for machine in 1 2 3; do
        "$BIN/vesk-cli" --dir "$WORK/shared-$machine" --db "$SHARED_DB" run --shared --format csv \
            > "$T/shared-$machine.csv" 2> "$T/shared-$machine.err" &
        pids="$pids $!"
    done
    for pid in $pids; do
        wait "$pid" || { echo "run.sh: a process of the shared run failed ($T/shared-*.err)" >&2; exit 1; }
    done
}
# Not timed: the first run into each folder's new answers.db trains its answer dictionaries,
# which three processes on this machine would do at once.
shared_run
for run in $(seq "$TEAM_RUNS"); do
    start=$(date +%s%N)
    "$BIN/vesk-cli" --dir "$WORK/shared-1" --db "$SHARED_DB" run --format csv > "$T/single.csv"
    end=$(date +%s%N)
    check_table "$T/single.csv"
    echo "$(((end - start) / 1000000))" >> "$T/single.txt"
    start=$(date +%s%N)
    shared_run
    end=$(date +%s%N)
    for machine in 1 2 3; do check_table "$T/shared-$machine.csv"; done
    echo "$(((end - start) / 1000000))" >> "$T/shared.txt"
    # Who ran what: items of the latest run by process.
    "$PG_BIN/psql" -h 127.0.0.1 -p $PG_PORT -U vesk -d shared -qtAc \
        "SELECT count(*) FROM run_items WHERE run_id = (SELECT max(id) FROM runs) GROUP BY owner ORDER BY 1" |
        tr '\n' ' ' >> "$T/owners.txt"
    echo >> "$T/owners.txt"
    echo "  run $run: one process $(tail -1 "$T/single.txt") ms, three processes $(tail -1 "$T/shared.txt") ms (items by process: $(tail -1 "$T/owners.txt")), load $(load_now)"
done
stop_mock
stop_pg
echo "load_end=$(load_now)" >> "$T/machine.txt"
fi

if want loaders; then
echo "== 9. loaders: config.xml, WebSite.xml and an import at scale"
L=$RAW/loaders
mkdir -p "$L"
{
    echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "source=$(source_line)"
    echo "load_start=$(load_now)"
    echo "runs=$RUNS"
    echo "config_elements=$CONFIG_ELEMENTS"
    echo "sites=$LIST_SITES"
} > "$L/machine.txt"
DEFINITIONS=$(grep -c '<item ' "$ROOT/bench/config.xml")
# One line "wall user sys maxrss_kb exit" per run of vesk-cli appended to FILE.
run_loader() { # file, vesk-cli arguments...
    local file=$1 status=0
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$RAW/time.tmp" "$BIN/vesk-cli" "$@" > "$L/out.txt" 2> "$L/err.txt" || status=$?
    # time puts "Command exited with non-zero status N" before its figures then.
    echo "$(tail -1 "$RAW/time.tmp") $status" >> "$file"
}
for size in $((CONFIG_ELEMENTS / 10)) $CONFIG_ELEMENTS; do
    # The definitions of bench/config.xml and one host element per service host for the rest,
    # each element over two lines: a file without faults, so the check reads it to the end.
    folder=$WORK/loaders-config-$size
    make_folder "$folder" 0
    {
        sed '/<\/config>/d' "$ROOT/bench/config.xml"
        seq -f '  <host name="h%07.0f.example.com" interval="100"|        jitter="10" retries="1"/>' \
            1 $((size - DEFINITIONS)) | sed 's/|/\n/'
        echo '</config>'
    } > "$folder/config.xml"
    if [ "$(grep -c '<\(item\|host\) ' "$folder/config.xml")" != "$size" ]; then
        echo "run.sh: $folder/config.xml does not hold $size elements" >&2
        exit 1
    fi
    for run in $(seq "$RUNS"); do
        run_loader "$L/check-$size.txt" --dir "$folder" check
        if [ "$(tail -1 "$L/check-$size.txt" | cut -d' ' -f5)" != 0 ]; then
            echo "run.sh: vesk-cli check found faults in $folder/config.xml ($L/err.txt)" >&2
            exit 1
        fi
        run_loader "$L/config-$size.txt" --dir "$folder" sites
        echo "  config.xml of $size elements, run $run: check $(tail -1 "$L/check-$size.txt"), load $(tail -1 "$L/config-$size.txt"), load average $(load_now)"
    done
done
for size in $((LIST_SITES / 10)) $LIST_SITES; do
    folder=$WORK/loaders-sites-$size
    make_folder "$folder" "$size"
    # The list to import: a title line, then the same domains in another zone, every
    # thousandth repeated further down in capitals (found as a duplicate after the mapping).
    {
        echo 'domain,owner'
        seq -f 'site%07.0f.example.org,me' 1 "$size"
        seq -f 'SITE%07.0f.EXAMPLE.ORG,again' 1000 1000 "$size"
    } > "$L/import-$size.csv"
    for run in $(seq "$RUNS"); do
        run_loader "$L/sites-$size.txt" --dir "$folder" sites
        if [ "$(wc -l < "$L/out.txt")" != "$size" ]; then
            echo "run.sh: vesk-cli sites did not list the $size sites of $folder" >&2
            exit 1
        fi
        make_folder "$WORK/loaders-import" 0
        run_loader "$L/import-$size.txt" --dir "$WORK/loaders-import" import "$L/import-$size.csv"
        if ! grep -q "^added $size of $((size + size / 1000)) sites " "$L/out.txt"; then
            echo "run.sh: the import of $size domains did not add them all: $(cat "$L/out.txt")" >&2
            exit 1
        fi
        echo "  $size sites, run $run: load $(tail -1 "$L/sites-$size.txt"), import $(tail -1 "$L/import-$size.txt"), load average $(load_now)"
    done
done
echo "load_end=$(load_now)" >> "$L/machine.txt"
fi

if want positions; then
echo "== 10. keyword positions: 10,000 keywords x 2 engines x 365 days"
# The SQLite file is kept for later runs, as the history database is; the PostgreSQL server
# is the tests' private one, filled afresh.
mkdir -p "$WORK/positions"
"$BIN/bench_positions" --db "$WORK/positions/vesk.db" --benchmark_repetitions="$RUNS" \
    --benchmark_out="$RAW/positions-sqlite.json" --benchmark_out_format=json
"$BIN/bench_positions" --server postgres --benchmark_repetitions="$RUNS" \
    --benchmark_out="$RAW/positions-postgres.json" --benchmark_out_format=json
fi

if [ "$MACHINE_NEW" = 1 ]; then
    echo "load_end=$(cut -d' ' -f1-3 /proc/loadavg)" >> "$RAW/machine.txt"
fi
python3 "$ROOT/bench/report.py" "$RAW" "$OUT"
echo "== wrote $OUT"
