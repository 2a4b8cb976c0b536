#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in its own folder and runs
# the whole test suite there. Any report of either sanitizer fails the run.
#   tools/sanitize.sh [build-dir]        (default: build-asan beside this script's project)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-asan}
jobs=${JOBS:-2}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVINDREL_SANITIZE=ON -DVINDREL_WERROR=ON
cmake --build "$build" --parallel "$jobs"

# Leaks count as failures, except those inside the system libraries listed in tools/lsan.supp.
# The options reach the programs the tests start, too.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}"
# The display tests start the program with a stand-in for the X server's DPMS calls in LD_PRELOAD,
# which then comes before the sanitizer's runtime: verify_asan_link_order=0 lets it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:verify_asan_link_order=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Where no session bus is named, libdbus forks to try to start one, and the program connects on a
# thread while others allocate. GCC 12's AddressSanitizer takes no allocator locks around a fork
# (LLVM added that in 2023: https://github.com/llvm/llvm-project/pull/75290), so the forked child can
# hang in malloc on a lock another thread held. Programs whose test gives them no bus of its own get
# an address where nothing listens instead: the connection then fails at once, without a fork.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    DBUS_SESSION_BUS_ADDRESS="unix:path=$build/no-session-bus"
    export DBUS_SESSION_BUS_ADDRESS
fi
cd "$build"
ctest --output-on-failure --timeout 900 -j1
