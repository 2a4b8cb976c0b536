#!/bin/sh
# Builds the benchmarks and runs each once, printing the program's figures beside a reference's.
#   tools/bench.sh [build-dir]        (default: build-bench)
# FOOTPRINT_SECONDS (default 60), FLOOD_SECONDS (3), LATENCY_SAMPLES (2000), STARTUP_RUNS (10),
# STREAM_RATE (2000 datagrams/s), STREAM_SECONDS (8).
# Ends with every figure as a table row: what, program, reference, ratio.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
jobs=${JOBS:-2}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINDREL_BENCHMARKS=ON
cmake --build "$build" --parallel "$jobs" --target Vindrel bench_udpflood bench_throughput bench_latency bench_senddrift \
    bench_barewindow bench_process bench_recvloop
b="$build/bench"

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

export LC_ALL=C.UTF-8
log="$work/figures"
# Every section's output is shown and kept, so that the figures can be listed again at the end.
section() {
    echo "== $1"
    shift
    "$@" 2>&1 | tee -a "$log"
}
echo "== $(date -I), $(nproc) cores, $(. /etc/os-release && echo "$PRETTY_NAME"), Qt $(qtpaths6 --qt-version 2>/dev/null || echo '?')"

section "throughput under a flood" "$b/bench_throughput" "$b/bench_udpflood" "${FLOOD_SECONDS:-3}"
section "latency of a command" "$b/bench_latency" "${LATENCY_SAMPLES:-2000}"
section "rhythm of the send timer" "$b/bench_senddrift" 50 100 30

# The running program and the bare window, each a copy in a folder of its own (the settings file
# is looked up beside the executable's real path), on a virtual X server of their own.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
while [ ! -s "$work/display" ]; do sleep 0.1; done
DISPLAY=:$(cat "$work/display")
export DISPLAY
unset QT_QPA_PLATFORM

mkdir -p "$work/sending" "$work/fresh" "$work/bare" "$work/stream"
cp "$build/bin/Vindrel" "$work/sending/Vindrel"
cp "$build/bin/Vindrel" "$work/fresh/Vindrel"
cp "$build/bin/Vindrel" "$work/stream/Vindrel"
cp "$b/bench_barewindow" "$work/bare/bench_barewindow"
sink_port=47311
printf '[Remote]\nIP=127.0.0.1\nPort=%s\n[Battery]\naktiv=1\nIntervall=1\n' "$sink_port" >"$work/sending/vindrel.ini"
stream_port=47312
printf '[Remote]\nIP=127.0.0.1\n[Empfang]\naktiv=1\nPort=%s\n' "$stream_port" >"$work/stream/vindrel.ini"

section "steady stream of commands, window shown (reference: bare recvfrom loop)" \
    "$b/bench_process" stream "${STREAM_RATE:-2000}" "${STREAM_SECONDS:-8}" "$stream_port" "$work/stream/Vindrel" \
    "$b/bench_recvloop"
section "footprint, sending every second (${FOOTPRINT_SECONDS:-60} s each)" \
    "$b/bench_process" footprint "${FOOTPRINT_SECONDS:-60}" "$sink_port" "$work/sending/Vindrel" \
    "$work/bare/bench_barewindow"
section "start-up to the first window (no settings file)" \
    "$b/bench_process" startup "${STARTUP_RUNS:-10}" "$work/fresh/Vindrel" "$work/bare/bench_barewindow"

echo "== all figures"
echo "| Figure | Vindrel | Reference | Ratio |"
echo "|---|---|---|---|"
# Rows look like: <what> program <n> <unit> reference <n> <unit> ratio <r>
sed -nE 's/^(.*[^ ]) +program +([^ ]+) +([^ ]+) +reference +([^ ]+) +([^ ]+) +ratio +([^ ]+)$/| \1 | \2 \3 | \4 \5 | \6 |/p' "$log"
