#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs the whole suite three ways:
# a normal build, AddressSanitizer + UBSan, and ThreadSanitizer for the threaded engine tests.
# Tests that need a display run under a virtual X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Each step says when it starts (seconds since the script began), so a log shows where the time goes.
step() {
    echo "== $1 (at ${SECONDS} s)"
}

step "packages"
bash scripts/deps.sh

run_ctest() {
    local dir=$1; shift
    # A fresh virtual display for the whole run; tests that need none ignore it.
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$dir" --output-on-failure -j2 "$@"
}

step "normal build"
bash scripts/build.sh build
step "normal tests"
run_ctest build

step "AddressSanitizer + UBSan build"
bash scripts/build.sh build-asan -DORVELLE_SANITIZE=address
step "AddressSanitizer + UBSan tests"
ASAN_OPTIONS=detect_leaks=1 run_ctest build-asan

step "ThreadSanitizer build (platform, support, http, net, engine)"
# Only the test binaries of the labels it runs (and what they need) are built.
bash scripts/build.sh build-tsan -DORVELLE_SANITIZE=thread -DORVELLE_WITH_UI=OFF -- \
    tests_platform tests_support tests_http tests_net tests_engine
step "ThreadSanitizer tests"
# Without address randomisation TSan of g++ 12 also runs on kernels whose wider randomisation
# it cannot map its shadow memory under.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" setarch "$(uname -m)" -R \
    ctest --test-dir build-tsan --output-on-failure -j2 -L "platform|support|http|net|engine"
step "all passed"
