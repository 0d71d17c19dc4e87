#!/usr/bin/env bash
# Builds the x86-64 tree instrumented by one sanitizer (build/asan or build/tsan) and runs its tests:
#   bash scripts/sanitize.sh address|thread [--only FOLDER] [--target TARGET]... [--build-only] [TEST_REGEX]
# address is AddressSanitizer with UndefinedBehaviorSanitizer. --only builds and tests one folder of the
# tree (dravenlit, platform/ipc, ...) with what it needs; --target builds only the named targets (and what
# they need), whose tests TEST_REGEX then picks; --build-only stops after the build; TEST_REGEX goes
# to ctest -R. JOBS sets the
# parallelism (else CMAKE_BUILD_PARALLEL_LEVEL, else every processor), TEST_JOBS that of the tests (else
# JOBS's); BUILD_DIR replaces the tree's folder; SKIP_TESTS is a regex of tests not to run (ctest -E).
# Leaks that system libraries keep for their process (fontconfig, Mesa, GLib) are not reported; ours are.
# The tree's own tests skip what a sanitizer makes impossible and say why.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: bash scripts/sanitize.sh address|thread [--only FOLDER] [--target TARGET]... [--build-only] [TEST_REGEX]"
kind=${1:-}
case "$kind" in
    address) dir=${BUILD_DIR:-build/asan} ;;
    thread) dir=${BUILD_DIR:-build/tsan} ;;
    *) echo "$usage" >&2; exit 2 ;;
esac
shift
folder=""
targets=()
build_only=0
while [ $# -gt 0 ]; do
    case "$1" in
        --only) folder=${2:?$usage}; shift 2 ;;
        --target) targets+=(--target "${2:?$usage}"); shift 2 ;;
        --build-only) build_only=1; shift ;;
        *) break ;;
    esac
done
filter=${1:-}
if [ ${#targets[@]} -gt 0 ] && [ -z "$filter" ] && [ "$build_only" = 0 ]; then
    echo "--target needs a TEST_REGEX: the tests of targets not built would fail as not built" >&2
    exit 2
fi
jobs=${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
test_jobs=${TEST_JOBS:-$jobs}

# A sanitizer's instrumentation makes optimisation the dearest part of its build: -O1 is what the authors of
# both advise, and their reports keep their lines. ADDRESS_OPTIMISATION replaces it for AddressSanitizer, whose
# tree a short run (a few fuzz and leak tests) builds quicker than it runs.
level=-O1
[ "$kind" = address ] && level=${ADDRESS_OPTIMISATION:--O1}
optimisation=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="$level -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$level -g1 -DNDEBUG")
source scripts/generator.sh
cmake -S . -B "$dir" $(cmake_generator "$dir") -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE="$kind" "${optimisation[@]}" >/dev/null
# A folder builds its own targets and what they depend on, nothing else: a Makefile tree from the folder's own
# Makefile, a Ninja tree through the folder's "all" target.
if [ -n "$folder" ] && grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    cmake --build "$dir" -j "$jobs" --target "${folder%/}/all" "${targets[@]}"
else
    cmake --build "$dir/$folder" -j "$jobs" "${targets[@]}"
fi
if [ "$kind" = address ]; then
    cmake --build "$dir" --target keep_drivers_loaded -j "$jobs"
fi
[ "$build_only" = 1 ] && exit 0

settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
export WINPLATFORM_SETTINGS_ROOT="$settings"
# Plug-in files a test loads save their controller maps and presets into these: never the user's own.
export XDG_DATA_HOME="$settings/data" XDG_DOCUMENTS_DIR="$settings/documents"
# Undefined behaviour ends the program (the build says so, and so does halt_on_error for any check built to
# recover); its report then carries the call stack. A user's own options come last and win.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# A user's own LeakSanitizer options are kept and come last, so theirs win where both set one.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Reports that stand wholly inside system libraries' own synchronisation are not ours; races of ours are.
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
if [ "$kind" = address ]; then
    # Mesa's drivers stay mapped until exit, so that their leaks carry a library name (see the preloaded
    # library's source); it comes before the sanitizer's run-time, which is told not to mind.
    case "$dir" in /*) tree=$dir ;; *) tree=$PWD/$dir ;; esac
    export LD_PRELOAD="$tree/platform/testing/keep_drivers_loaded.so${LD_PRELOAD:+:$LD_PRELOAD}"
    export ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
fi
ctest --test-dir "$dir/$folder" --output-on-failure -j "$test_jobs" --timeout 600 ${filter:+-R "$filter"} \
    ${SKIP_TESTS:+-E "$SKIP_TESTS"}
