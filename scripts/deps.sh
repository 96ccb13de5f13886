#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing
# (fonts-wqy-microhei draws the Chinese entry of the language list; libjs-leaflet is the map
# library copied into every viewer page; chromium loads that page in the tests; parallel starts
# the shards of a run at once in the tests and the scaling recipes).
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libcurl4-openssl-dev libcpp-httplib-dev libssl-dev zlib1g-dev libjpeg-dev libsqlite3-dev
    libwxgtk3.2-dev libcli11-dev
    xvfb xauth xdotool trayer imagemagick fonts-wqy-microhei
    libjs-leaflet chromium
    curl nginx-light time python3 parallel openssl strace
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing Debian packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
