#!/bin/sh
# Builds the benchmarks and runs them, printing the program's figures beside a reference's, each
# ratio with its spread over several runs. One command, a few minutes:
#   tools/bench.sh [build-dir]        (default: build-bench)
# RUNS (default 3): runs of each figure. FLOOD_SECONDS (3), FLOOD_SENDERS (2 processes),
# LATENCY_SAMPLES (1000), DRIFT_TICKS (600 ticks of 100 ms), STREAM_RATE (2000 datagrams/s),
# STREAM_SECONDS (5), FOOTPRINT_SECONDS (20), STARTUP_RUNS (15 a round; RUNS rounds).
# The steady stream runs twice: as it is, and with a private accessibility bus and a stand-in
# screen reader listening on it; the start-up without a session bus and with one on which the
# accessibility bus can be found (a desktop's setting), each against the bare window as it is and
# sized to its label. CPU time is read from the process's CPU clock: each thread's own, those that
# have ended included.
# Ends with every figure as a table row: what, program, reference, ratio [lowest-highest] over runs.
# A benchmark that fails (a program that died, a figure not taken) is named at the end, and the
# script then exits with status 1.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
jobs=${JOBS:-2}
runs=${RUNS:-3}

# What the benchmarks need beyond the build's own packages (make deps-run): the virtual X server, the
# buses, and Xlib's DAMAGE extension, with which the first frame is seen.
missing=""
for p in xvfb dbus at-spi2-core libx11-dev libxdamage-dev; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "bench.sh needs:$missing (apt-get install as root)" >&2
        exit 1
    fi
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINDREL_BENCHMARKS=ON
cmake --build "$build" --parallel "$jobs" --target Vindrel bench_udpflood bench_throughput bench_latency bench_senddrift \
    bench_barewindow bench_process bench_recvloop bench_screenreader
b="$build/bench"

work=$(mktemp -d)
xvfb_pid=""
bus_pid=""
launcher_pid=""
launched=""
reader_pid=""
stop() {
    # Only what this script started, by its process id.
    for pid in "$@"; do
        [ -z "$pid" ] && continue
        { kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; } || true
    done
    return 0
}
cleanup() {
    stop "$reader_pid" "$launcher_pid" ${launched:-} "$bus_pid" "$xvfb_pid"
    # Run once more on exit after a signal: nothing is stopped twice.
    reader_pid="" launcher_pid="" launched="" bus_pid="" xvfb_pid=""
    rm -rf "$work"
}
trap cleanup EXIT
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM

export LC_ALL=C.UTF-8
log="$work/figures"
failed=""
# Every section's output is shown and kept, so that the figures can be listed again at the end. A
# pipeline's status is its last command's, so the benchmark's own is kept in a file; a section that
# fails is named at the end. $1: the title; $2: a sed -E script that renames its rows (empty:
# none); the rest: the command.
renamed_section() {
    title=$1 rename=${2:-}
    shift 2
    echo "== $title"
    rm -f "$work/status"
    {
        status=0
        "$@" 2>&1 || status=$?
        echo "$status" >"$work/status"
    } | sed -E "$rename" | grep -v -e '^QStandardPaths' -e '^Bildschirmsteuerung' | tee -a "$log"
    status=$(cat "$work/status" 2>/dev/null || echo '?')
    if [ "$status" != 0 ]; then
        echo "== failed (exit status $status): $title" | tee -a "$log" >&2
        failed="$failed
  $title (exit status $status)"
    fi
}
section() {
    title=$1
    shift
    renamed_section "$title" "" "$@"
}
# Program and bare window start in turns (no settings file). $1: the section's title; $2: what the
# rows' names are followed by (empty: nothing); the rest: VAR=value settings for both programs.
startup_section() {
    title=$1 rows=$2
    shift 2
    set -- env "$@" "$b/bench_process" startup "${STARTUP_RUNS:-15}" "$runs" "$work/fresh/Vindrel" \
        "$work/bare/bench_barewindow"
    if [ -z "$rows" ]; then
        section "$title" "$@"
    else
        renamed_section "$title" \
            "s/^(exec to first (window|frame), (median|fastest)|CPU time to first frame, median) +/\\1, $rows /" "$@"
    fi
}
echo "== $(date -u '+%F %H:%M UTC'), $(nproc) cores, $(. /etc/os-release && echo "$PRETTY_NAME"), Qt $(qtpaths6 --qt-version 2>/dev/null || echo '?')"
echo "== load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"

section "throughput under a flood from ${FLOOD_SENDERS:-2} processes" "$b/bench_throughput" "$b/bench_udpflood" \
    "${FLOOD_SECONDS:-3}" "$runs" "${FLOOD_SENDERS:-2}"
section "latency of a command" "$b/bench_latency" "${LATENCY_SAMPLES:-1000}" "$runs"
section "rhythm of the send timer" "$b/bench_senddrift" "${DRIFT_TICKS:-600}" 100 30

# The running program and the bare window, each a copy in a folder of its own (the settings file
# is looked up beside the executable's real path), on a virtual X server of their own.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
while [ ! -s "$work/display" ]; do sleep 0.1; done
DISPLAY=:$(cat "$work/display")
export DISPLAY
unset QT_QPA_PLATFORM QT_LINUX_ACCESSIBILITY_ALWAYS_ON
# No session bus of the machine's own: the first stream runs without one.
unset DBUS_SESSION_BUS_ADDRESS

mkdir -p "$work/sending" "$work/fresh" "$work/bare" "$work/stream"
cp "$build/bin/Vindrel" "$work/sending/Vindrel"
cp "$build/bin/Vindrel" "$work/fresh/Vindrel"
cp "$build/bin/Vindrel" "$work/stream/Vindrel"
cp "$b/bench_barewindow" "$work/bare/bench_barewindow"
sink_port=47311
printf '[Remote]\nIP=127.0.0.1\nPort=%s\n[Battery]\naktiv=1\nIntervall=1\n' "$sink_port" >"$work/sending/vindrel.ini"
stream_port=47312
printf '[Remote]\nIP=127.0.0.1\n[Empfang]\naktiv=1\nPort=%s\n' "$stream_port" >"$work/stream/vindrel.ini"

stream_rate=${STREAM_RATE:-2000}
stream_seconds=${STREAM_SECONDS:-5}
section "steady stream of commands, window shown (reference: bare recvfrom loop)" \
    "$b/bench_process" stream "$stream_rate" "$stream_seconds" "$runs" "$stream_port" "$work/stream/Vindrel" \
    "$b/bench_recvloop"

# A private session bus, the accessibility bus it launches, and a stand-in screen reader that asks
# for every event; the window shows itself to it.
mkdir -m 700 "$work/session"
XDG_RUNTIME_DIR="$work/session" HOME="$work/session" dbus-daemon --session --nofork --print-address=1 \
    >"$work/bus" 2>/dev/null &
bus_pid=$!
while [ ! -s "$work/bus" ]; do sleep 0.1; done
(
    export XDG_RUNTIME_DIR="$work/session" HOME="$work/session" DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$work/bus")"
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    echo $! >"$work/launcher"
    wait
) &
while [ ! -s "$work/launcher" ]; do sleep 0.1; done
launcher_pid=$(cat "$work/launcher")
# The accessibility bus's own daemon, a child of the launcher, is ended with it.
sleep 0.5
launched=$(cat /proc/"$launcher_pid"/task/*/children 2>/dev/null || true)
export XDG_RUNTIME_DIR="$work/session" HOME="$work/session" DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$work/bus")"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$b/bench_screenreader" >"$work/reader" 2>&1 &
reader_pid=$!
tries=0
until grep -q listening "$work/reader" || [ $tries -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
# Its rows are named apart from those of the stream without the bus.
renamed_section "steady stream of commands, accessibility bus on with a screen reader listening" \
    's/^(CPU [a-z ]+), stream  +/\1, a11y on /; s/^(CPU load during the stream) +/\1, a11y /' \
    "$b/bench_process" stream "$stream_rate" "$stream_seconds" "$runs" "$stream_port" \
    "$work/stream/Vindrel" "$b/bench_recvloop"
echo "accessibility events the screen reader got: $(tail -n 1 "$work/reader" | sed 's/events //')" \
    "(for $((runs * stream_rate * stream_seconds)) datagrams to the program, its start-ups included)" | tee -a "$log"
stop "$reader_pid"
reader_pid=""
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON
# A desktop's setting: a session bus, on which the accessibility bus can be found, and no screen
# reader. Qt's accessibility bridge asks the bus about it as the first control gets its text, in
# both programs.
startup_section "start-up to the first window and its first frame, with a session bus (no settings file)" \
    "session bus"
# The bare window is given its size and loads its font in its first paint, after it is mapped; the
# program's controls size themselves to their text, and its fonts come before the mapping. The same
# starts against a bare window that takes its label's size before it is shown, and so loads its font
# before it is mapped too; the rows say "sized reference".
startup_section "start-up against a bare window sized to its label, with a session bus (no settings file)" \
    "session bus, sized reference" BARE_WINDOW_SIZED=1
stop "$launcher_pid" $launched "$bus_pid"
launcher_pid="" launched="" bus_pid=""
unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR

section "footprint, sending every second (${FOOTPRINT_SECONDS:-20} s each)" \
    "$b/bench_process" footprint "${FOOTPRINT_SECONDS:-20}" 2 "$sink_port" "$work/sending/Vindrel" \
    "$work/bare/bench_barewindow"
# Idle as installed: no settings file, so nothing is sent or received; the battery refresh remains.
renamed_section "footprint, idle with the default settings (${FOOTPRINT_SECONDS:-20} s each)" \
    's/^(peak resident memory|idle resident memory \(median\)|CPU time, first 2 s|CPU while idle \(second half\)|wake-ups while idle, all threads)  /\1, idle /' \
    "$b/bench_process" footprint "${FOOTPRINT_SECONDS:-20}" 2 "$sink_port" "$work/fresh/Vindrel" \
    "$work/bare/bench_barewindow"
startup_section "start-up to the first window and its first frame (no settings file)" ""
startup_section "start-up against a bare window sized to its label (no settings file)" "sized reference" \
    BARE_WINDOW_SIZED=1

echo "== load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== all figures"
echo "| Figure | Vindrel | Reference | Ratio, median [lowest-highest] of runs |"
echo "|---|---|---|---|"
# Rows look like: <what> program <n> <unit> reference <n> <unit> ratio <r> [<lo>-<hi>] n=<runs>
sed -nE 's/^(.*[^ ]) +program +([^ ]+) +([^ ]+) +reference +([^ ]+) +([^ ]+) +ratio +([^ ]+)( +\[[^]]*\] n=[0-9]+)?$/| \1 | \2 \3 | \4 \5 | \6\7 |/p' \
    "$log"
if [ -n "$failed" ]; then
    echo "== these benchmarks failed, and their rows are missing above:$failed" >&2
    exit 1
fi
