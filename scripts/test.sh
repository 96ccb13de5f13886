#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs the whole suite three ways:
# a normal build, AddressSanitizer + UBSan, and ThreadSanitizer for the threaded engine tests.
# Tests that need a display run under a virtual X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh

run_ctest() {
    local dir=$1; shift
    # A fresh virtual display for the whole run; tests that need none ignore it.
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$dir" --output-on-failure -j2 "$@"
}

echo "== normal build"
bash scripts/build.sh build
run_ctest build

echo "== AddressSanitizer + UBSan"
bash scripts/build.sh build-asan -DORVELLE_SANITIZE=address
ASAN_OPTIONS=detect_leaks=1 run_ctest build-asan

echo "== ThreadSanitizer (platform, support, http, net, engine)"
# Only the test binaries of the labels it runs (and what they need) are built.
bash scripts/build.sh build-tsan -DORVELLE_SANITIZE=thread -DORVELLE_WITH_UI=OFF -- \
    tests_platform tests_support tests_http tests_net tests_engine
# Without address randomisation TSan of g++ 12 also runs on kernels whose wider randomisation
# it cannot map its shadow memory under.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" setarch "$(uname -m)" -R \
    ctest --test-dir build-tsan --output-on-failure -j2 -L "platform|support|http|net|engine"
