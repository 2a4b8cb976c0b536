#!/bin/sh
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs each for a bounded time (FUZZ_SECONDS, default 60) starting from its corpus.
#   tools/fuzz.sh [target...]        (default: every target)
# An input that fails is written to <build>/artifacts/<target>/; copy it into
# tests/fuzz/corpus/<corpus>/ and ctest replays it from then on.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-2}
targets=${*:-fuzz_inifile fuzz_datagram}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVINDREL_FUZZ=ON -DVINDREL_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
# shellcheck disable=SC2086
cmake --build "$build" --parallel "$jobs" --target $targets

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LC_ALL=C.UTF-8
failed=""
for target in $targets; do
    corpus=${target#fuzz_}
    work="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    mkdir -p "$work" "$artifacts"
    echo "== $target: $seconds s"
    # New inputs go to the working corpus; the checked-in corpus is only read.
    if ! "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$artifacts/" -print_final_stats=1 "$work" "$root/tests/fuzz/corpus/$corpus"; then
        failed="$failed $target"
    fi
done

if [ -n "$failed" ]; then
    echo "failing inputs of:$failed (see $build/artifacts/)" >&2
    exit 1
fi
echo "no failures"
