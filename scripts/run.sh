#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts the demo tile server on its loopback
# ports, and opens the window from run/, where the settings file and the logs are written.
# The server stops when the window closes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh --run
# Only what this script starts: the tests and benchmarks are test.sh's to build.
bash scripts/build.sh build -- orvelle orvelle-fetch orvelle-tileserver

if [ -z "${DISPLAY:-}" ]; then
    echo "No display found (DISPLAY is not set), so the window cannot open."
    echo "Run it under a virtual X server instead:"
    echo "    xvfb-run -a bash scripts/run.sh"
    exit 1
fi

mkdir -p run
# A first start opens on a demo request; a settings file the window already wrote stays as it is.
bash scripts/seed-demo.sh run
build/tools/orvelle-tileserver >run/tileserver.log 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT

# The server prints a line for each host it serves; it ends at once when a port is taken.
for _ in $(seq 50); do
    if [ "$(grep -c '^serving' run/tileserver.log)" -eq 8 ] || ! kill -0 "$server" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if ! kill -0 "$server" 2>/dev/null; then
    echo "The demo tile server did not start: $(cat run/tileserver.log)"
    echo "Downloads from the default tile hosts will fail until it runs."
fi

cd run
"$root/build/app/orvelle"
