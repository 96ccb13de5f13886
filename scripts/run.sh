#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts the demo tile server on its loopback
# ports, and opens the window from run/, where the settings file and the logs are written.
# The server stops when the window closes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
bash scripts/build.sh build

if [ -z "${DISPLAY:-}" ]; then
    echo "No display found (DISPLAY is not set), so the window cannot open."
    echo "Run it under a virtual X server instead:"
    echo "    xvfb-run -a bash scripts/run.sh"
    exit 1
fi

mkdir -p run
build/tools/orvelle-tileserver >run/tileserver.log 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT

cd run
"$root/build/app/orvelle"
