#!/usr/bin/env bash
# Polygons of many corners: seconds to read one into a shape, to count its tiles per zoom (as
# the size check and a dry run do) and to walk them (as a run hands them out), at 10,000, 100,000
# and 1,000,000 corners (a country's border), zooms 0 to 12.
#
#   bash bench/area_corners.sh <build-dir> [corner counts] [time limit in seconds]
#
# Needs the build's area_bench target and coreutils' timeout; each size runs under the limit
# (default 300 s) and a size past it is reported as such. Prints a Markdown table with the
# 1-minute load average before each size.
set -euo pipefail
build=${1:?usage: area_corners.sh <build-dir> [corner counts] [time limit]}
sizes=${2:-10000 100000 1000000}
limit=${3:-300}
program="$build/bench/area_bench"
[ -x "$program" ] || { echo "no $program: build the area_bench target first" >&2; exit 2; }
command -v timeout >/dev/null || { echo "needs timeout (coreutils)" >&2; exit 2; }

echo "| corners | GeoJSON | read s | count s | walk s | tiles | load before |"
echo "|---:|---:|---:|---:|---:|---:|---:|"
for corners in $sizes; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    if row=$(timeout "$limit" "$program" "$corners"); then
        echo "${row} ${load} |"
    else
        echo "| ${corners} | | not done in ${limit} s | | | | ${load} |"
    fi
done
