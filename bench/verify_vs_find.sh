#!/usr/bin/env bash
# verify of a large save folder against listing it: side x side tiles at level 5 (zoom 12),
# every file a small whole PNG written straight into the folder tree (no download), then timed
# with /usr/bin/time (wall time, CPU, peak memory), each run after one warm-up so that all read
# the same warm page cache:
#   find FOLDER/tiles -type f | wc -l       the listing alone
#   verify FOLDER                           every tile found checked, no request
#   verify --quick FOLDER                   only whether each file is there, unread
#   verify FOLDER <the corners>             against the request, which plans every tile
#
#   bash bench/verify_vs_find.sh [build-dir] [side=1000]
#
# side 1000 makes 1,000,000 files (about 4 GB of disk blocks while it lasts; removed at the end).
# Needs the Debian packages python3 and time, and the build's orvelle-fetch target. Each row
# carries the 1-minute load average before and after it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
side=${2:-1000}
fetch="$build/app/orvelle-fetch"
[ -x "$fetch" ] || { echo "build $fetch first"; exit 1; }
[ -x /usr/bin/time ] || { echo "install the Debian package time"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvelle-verify-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The tree the downloads write: tiles/<level>/<x/1024>/<x%1024>/<y/1024>/<y%1024>.png, and the
# centres of its corner tiles.
read -r west north east south < <(python3 - "$work/maps" "$side" <<'PY'
import math, os, sys, zlib, struct
folder, side = sys.argv[1], int(sys.argv[2])
z, level, x0, y0 = 12, 5, 1000, 1000
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 256, 256, 1, 3, 0, 0, 0))
       + chunk(b"PLTE", b"\xaa\xd3\xdf") + chunk(b"IDAT", zlib.compress(b"\0" * (33 * 256)))
       + chunk(b"IEND", b""))
for x in range(x0, x0 + side):
    for y in range(y0, y0 + side):
        d = os.path.join(folder, "tiles", str(level), str(x >> 10), str(x % 1024), str(y >> 10))
        if y == y0 or y % 1024 == 0:
            os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "%d.png" % (y % 1024)), "wb") as f:
            f.write(png)
lon = lambda x: x / 2**z * 360 - 180
lat = lambda y: math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * y / 2**z))))
# The centres of the corner tiles: no edge is left for rounding to put on the next tile.
print(lon(x0 + 0.5), lat(y0 + 0.5), lon(x0 + side - 0.5), lat(y0 + side - 0.5))
PY
)

load() { cut -d' ' -f1 /proc/loadavg; }
# One timed run after a warm-up; prints a table row.
measure() {
    local name=$1; shift
    bash -c "$*" >/dev/null 2>&1 || true
    local before; before=$(load)
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" bash -c "$*" >"$work/out" 2>/dev/null || true
    read -r wall user sys rss < <(tail -1 "$work/time")
    printf '| %s | %s | %s | %s | %s | %s -> %s |\n' "$name" "$wall" "$user" "$sys" \
        "$((rss / 1024))" "$before" "$(load)"
}

tiles=$((side * side))
echo "$tiles tiles (side $side) in $work/maps"
echo
echo "| run | wall s | user s | sys s | peak MB | load before -> after |"
echo "|---|---|---|---|---|---|"
measure "find tiles -type f \| wc -l" "find '$work/maps/tiles' -type f | wc -l"
measure "verify, no request" "'$fetch' verify '$work/maps'"
measure "verify --quick, no request" "'$fetch' verify --quick '$work/maps'"
measure "verify against the request" "'$fetch' verify '$work/maps' --west $west --north $north \
    --east $east --south $south --min-level 5 --max-level 5"
grep -q "Every planned tile is there" "$work/out" || { echo "verify did not find every tile:"; head -5 "$work/out"; exit 1; }
