#!/usr/bin/env bash
# Installs what the tests need, builds and runs every test:
#   1. a Release build: unit, host, window and update tests (and builds the benchmarks);
#   2. AddressSanitizer + UndefinedBehaviorSanitizer: every test again;
#   3. the state-chunk fuzz run (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer);
#   4. ThreadSanitizer: the tests labelled "concurrency".
# The instrumented passes (2 to 4) build the Sanitize type (-O1, the framework's modules unoptimised:
# CMakeLists.txt) and only what they run. Each pass prints its build and test times.
# `scripts/test.sh --quick` runs only the first pass, `--build-only` only builds it (with the
# warning check below).
# GLIMMERBOX_TEST_JOBS sets how many tests run at once (default: twice the cores).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0 build_only=0
case ${1:-} in
    --quick) quick=1 ;;
    --build-only) build_only=1 ;;
esac

bash scripts/install-deps.sh

jobs=$(nproc)
# Most tests spend their time waiting (on a display, a server, a child process), so twice as many
# run at once as there are cores; each has its own display, server port and temporary folder.
test_jobs=${GLIMMERBOX_TEST_JOBS:-$((2 * jobs))}
ctest_args=(--output-on-failure --no-tests=error -j"$test_jobs")
# Tests a caller leaves out by name (a ctest -E regular expression), each with its reason where
# the caller sets it.
if [ -n "${GLIMMERBOX_TEST_EXCLUDE:-}" ]; then
    echo "=== leaving out the tests matching: $GLIMMERBOX_TEST_EXCLUDE"
fi

# run_pass NAME DIR TYPE "TARGETS" CMAKE-ARGS...: configure and build (all targets when TARGETS is
# empty). TYPE is Release, or Sanitize (CMakeLists.txt) for the instrumented passes.
run_pass() {
    local name=$1 dir=$2 type=$3 targets=$4
    shift 4
    echo "=== $name: configure and build ($dir, $type)"
    local start=$SECONDS
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
    if [ -n "$targets" ]; then
        # shellcheck disable=SC2086
        cmake --build "$dir" -j"$jobs" --target $targets
    else
        cmake --build "$dir" -j"$jobs"
    fi
    echo "=== $name: built in $((SECONDS - start)) s"
}

# run_tests NAME CTEST-ARGS...: ctest with the common arguments, timed.
run_tests() {
    local name=$1
    shift
    echo "=== $name: tests"
    local start=$SECONDS
    "$@"
    echo "=== $name: tests done in $((SECONDS - start)) s"
}

# With GLIMMERBOX_NO_WARNINGS=1 (CI sets it) a compiler or linker warning in the Release build fails
# the run. The compiler cache replays cached warnings, so a warm build is checked too.
if [ "${GLIMMERBOX_NO_WARNINGS:-0}" = 1 ]; then
    build_log=$(mktemp)
    run_pass "Release" build-test Release "" 2>&1 | tee "$build_log"
    if grep -E ': warning: ' "$build_log" >/dev/null; then
        echo "=== Release: the build has warnings:" >&2
        grep -E ': warning: ' "$build_log" | sort -u >&2
        rm -f "$build_log"
        exit 1
    fi
    rm -f "$build_log"
else
    run_pass "Release" build-test Release ""
fi
if [ "$build_only" = 1 ]; then
    exit 0
fi
run_tests "Release" ctest --test-dir build-test "${ctest_args[@]}" ${GLIMMERBOX_TEST_EXCLUDE:+-E "$GLIMMERBOX_TEST_EXCLUDE"}

if [ "$quick" = 1 ]; then
    exit 0
fi

# Leaks inside system libraries and the framework's hosting code are listed, each with its reason,
# in tests/lsan-suppressions.txt.
sanitizer_env=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    "LSAN_OPTIONS=suppressions=$PWD/tests/lsan-suppressions.txt:print_suppressions=0")

run_pass "AddressSanitizer + UndefinedBehaviorSanitizer" build-asan Sanitize "" \
    -DGLIMMERBOX_SANITIZERS=address,undefined -DGLIMMERBOX_BUILD_BENCHMARKS=OFF
# LeakSanitizer's own tracer now and then crashes while it stops the threads at exit ("Tracer
# caught signal 11") after a test passed; a test that fails is run once more before it counts.
run_tests "AddressSanitizer + UndefinedBehaviorSanitizer" \
    env "${sanitizer_env[@]}" ctest --test-dir build-asan "${ctest_args[@]}" --repeat until-pass:2 \
    -E "DamagedStatesChangeNothing/LV2"
# In the process of the LV2 damaged-state case it crashes every time. Its record of one library's
# dynamic thread-local block is wrong: it guesses the block's size from a header that the C
# library's allocator would have written, but the block comes from AddressSanitizer's allocator
# ("glibc >=2.19 suspected" with verbosity=2), and scanning the guessed range faults. Without
# thread-local storage as roots LeakSanitizer can only report more, never less, so this case runs
# with use_tls=0.
env "${sanitizer_env[@]/%print_suppressions=0/print_suppressions=0:use_tls=0}" \
    ctest --test-dir build-asan "${ctest_args[@]}" -R "DamagedStatesChangeNothing/LV2"

run_pass "Fuzzing the saved-state reader" build-fuzz Sanitize glimmerbox_state_fuzzer \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DGLIMMERBOX_SANITIZERS=address,undefined -DGLIMMERBOX_FUZZ=ON
run_tests "Fuzzing the saved-state reader" env "${sanitizer_env[@]}" ctest --test-dir build-fuzz -L fuzz "${ctest_args[@]}"

run_pass "ThreadSanitizer" build-tsan Sanitize "glimmerbox_concurrency_tests glimmerbox_update_tests glimmerbox_unload_tests" \
    -DGLIMMERBOX_SANITIZERS=thread -DGLIMMERBOX_BUILD_BENCHMARKS=OFF
run_tests "ThreadSanitizer" env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan -L concurrency "${ctest_args[@]}"
