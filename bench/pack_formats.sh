#!/usr/bin/env bash
# Packing a large save folder into each format: 202,500 tiles (450 x 450 at level 5, zoom 12)
# downloaded once from the demo tile server (every tile a distinct PNG of about 16 KB), then
# packed into MBTiles, MBTiles with --dedup, GeoPackage and PMTiles, each timed with
# /usr/bin/time (wall time, peak memory) and its file size listed.
#
#   bash bench/pack_formats.sh [build-dir] [side]
#
# Needs about 3.5 GB for the folder and as much again per file while it lasts; everything is
# removed at the end. Needs the Debian packages python3 and time, and the build's orvelle-fetch
# and orvelle-tileserver targets. Each pack's row carries the 1-minute load average before and
# after it.
set -euo pipefail
# shellcheck source=lib/block_corners.sh
source "$(dirname "$0")/lib/block_corners.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
side=${2:-450}
fetch="$build/app/orvelle-fetch"
server="$build/tools/orvelle-tileserver"
for program in "$fetch" "$server"; do
    [ -x "$program" ] || { echo "build $program first"; exit 1; }
done
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

work=$(mktemp -d /tmp/orvelle-pack-XXXXXX)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && { wait "$server_pid" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT

# The corners of side x side tiles at zoom 12 from column 1000, row 1000, a little inside them.
read -r west north east south < <(bench_block_corners "$side")

"$server" >"$work/server.log" 2>&1 &
server_pid=$!
sleep 1
# From the scratch folder, which then holds the workers' log/ folder too.
( cd "$work" && "$fetch" --west "$west" --north "$north" --east "$east" --south "$south" \
    --min-level 5 --max-level 5 --workers 16 --output maps 2>&1 | tail -2 )
echo "folder: $(find "$work/maps/tiles" -name '*.png' | wc -l) tiles, $(du -sh "$work/maps/tiles" | cut -f1)"

echo "| format | command | wall time | peak memory | file size | load before → after |"
echo "|---|---|---|---|---|---|"
for entry in "mbtiles|pack maps out.mbtiles" "dedup|pack --dedup maps out.dedup.mbtiles" \
    "gpkg|pack maps out.gpkg" "pmtiles|pack maps out.pmtiles"; do
    name=${entry%%|*}
    args=${entry#*|}
    read -r -a argv <<< "$args"
    file=${argv[-1]}
    before=$(cut -d' ' -f1 /proc/loadavg)
    ( cd "$work" && /usr/bin/time -f '%e %M' -o time.txt "$fetch" "${argv[@]}" >/dev/null \
        2>pack.log ) || { cat "$work/pack.log"; exit 1; }
    read -r seconds kb < "$work/time.txt"
    size=$(du -h --apparent-size "$work/$file" | cut -f1)
    echo "| $name | \`orvelle-fetch $args\` | $seconds s | $((kb / 1024)) MB | $size" \
        "| $before → $(cut -d' ' -f1 /proc/loadavg) |"
    rm -f "$work/$file"
done
