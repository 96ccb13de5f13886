#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
bash scripts/build.sh build
echo "The window is not built yet; the test suite shows what works: bash scripts/test.sh"
