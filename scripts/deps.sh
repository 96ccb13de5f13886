#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing
# (fonts-wqy-microhei draws the Chinese entry of the language list; libjs-leaflet is the map
# library copied into every viewer page; chromium loads that page in the tests; parallel starts
# the shards of a run at once in the tests and the scaling recipes; slurm-wlm and munge run the
# one-node cluster of the Slurm recipe's test; gdal-bin reads the packed GeoPackage and MBTiles
# files in the tests, and brings python3-gdal, whose validate_gpkg.py checks the GeoPackage;
# mapproxy serves WMS and WMTS from the test tile server in the tests).
set -euo pipefail

packages=(
    build-essential cmake pkg-config ninja-build
    libgtest-dev libgmock-dev libbenchmark-dev
    libcurl4-openssl-dev libcpp-httplib-dev libssl-dev zlib1g-dev libjpeg-dev libsqlite3-dev
    libmicrohttpd-dev libpng-dev libwebp-dev
    libwxgtk3.2-dev libcli11-dev nlohmann-json3-dev libexpat1-dev
    xvfb xauth xdotool trayer imagemagick fonts-wqy-microhei
    libjs-leaflet chromium
    curl nginx-light wrk time python3 parallel openssl strace
    slurm-wlm munge gdal-bin mapproxy
)

# What the build of the window, the command and the demo server needs, and the window at run time:
# a first start installs these only (deps.sh --run), the test tools come with the first test run.
run_packages=(
    build-essential cmake pkg-config ninja-build
    libgtest-dev libgmock-dev
    libcurl4-openssl-dev libcpp-httplib-dev libssl-dev zlib1g-dev libjpeg-dev libsqlite3-dev
    libmicrohttpd-dev libpng-dev libwebp-dev
    libwxgtk3.2-dev libcli11-dev nlohmann-json3-dev libexpat1-dev
    xvfb xauth fonts-wqy-microhei libjs-leaflet
)
if [ "${1:-}" = --run ]; then
    packages=("${run_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
# The PMTiles reader of the export tests (the npm registry's pmtiles package), when node and npm
# are on the machine (not for a first run); the tests that need it skip without it.
readers="$(dirname "$0")/../tests/export/node"
if [ "${1:-}" != --run ] && command -v npm >/dev/null && [ ! -d "$readers/node_modules/pmtiles" ]; then
    npm ci --prefix "$readers" --no-audit --no-fund >/dev/null || echo "npm ci failed in $readers"
fi

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing Debian packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
