#!/usr/bin/env bash
# Flat cost at scale: orvelle-fetch's peak memory over 10,000 tiles against over 1,000,000 tiles
# (and over an area file: a disc of about as many tiles) from a local nginx, 16 workers.
#
#   bash bench/scale_run.sh <build-dir> [big-side] [runs]
#
# big-side: the big run is big-side x big-side tiles (default 1000: a million; 300 makes it
# 90,000 tiles and a run of well under a minute). runs: which of "small big area" to run
# (default all three), such as "small big". Needs the Debian packages nginx-light, curl, python3
# and time, and the build's orvelle-fetch target.
#
# nginx answers every tile URL with one small PNG, so that a million distinct tiles need no
# million files on the server's side. The runs are square blocks of tiles at level 5 (zoom 12):
# 100 x 100, then big-side x big-side, then the disc. Each saves into a fresh folder, removed
# after the run; the million-tile tree needs about 4 GB of disk while it lasts (a block per
# tile file), checked before the run (set TMPDIR to put it elsewhere). Prints a Markdown table:
# tiles, time and tiles/s (from --json), CPU seconds per 1,000 tiles and peak memory (from
# /usr/bin/time), the tree's size, and the 1-minute load average before and after each run.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/nginx_tiles.sh
source "$(dirname "$0")/lib/nginx_tiles.sh"
bench_need nginx curl python3 /usr/bin/time timeout
big=${2:-1000}
runs=${3:-small big area}
bench_init scale "${1:-$bench_root/build}" app/orvelle-fetch

z=12 level=5 x0=1000 y0=1000 workers=16

mkdir -p "$work/www"
python3 - "$work/www/tile.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
raw = b"".join(b"\0" + bytes([200, 220, 180]) * 256 for _ in range(256))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 256, 256, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
open(sys.argv[1], "wb").write(png)
PY
bench_nginx_start one-tile

# disc_of <tiles>: a GeoJSON polygon of 256 corners round a disc of about that many tiles at the
# level, its centre in the middle of the big block.
disc_of() {
    python3 - "$x0" "$y0" "$1" "$z" <<'PY'
import json, math, sys
x0, y0, tiles, z = map(int, sys.argv[1:])
n = 2 ** z
r = math.sqrt(tiles / math.pi)
cx, cy = x0 + r + 0.5, y0 + r + 0.5
lon = lambda x: x / n * 360 - 180
lat = lambda y: math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * y / n))))
ring = [[lon(cx + r * math.cos(a)), lat(cy + r * math.sin(a))]
        for a in (2 * math.pi * i / 256 for i in range(256))]
print(json.dumps({"type": "Polygon", "coordinates": [ring + ring[:1]]}))
PY
}

# A tile file takes a 4 KB block, and its folders take more: 5 KB per tile with a margin.
need_kb=$(( big * big * 5 ))
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
case " $runs " in
    *" big "* | *" area "*)
        [ "$free_kb" -gt "$need_kb" ] || { echo "the big run needs about $((need_kb / 1024)) MB" \
            "under $work, $((free_kb / 1024)) MB are free (TMPDIR=... puts it elsewhere)"; exit 1; } ;;
esac

echo "orvelle-fetch, $workers workers, nginx on 127.0.0.1:$http_port; runs: $runs"
bench_load_line before
echo
echo "| tiles of | tiles | saved | failed | time | tiles/s | CPU s per 1,000 tiles | peak memory" \
    "| tile tree on disk | load before → after |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for run in $runs; do
    case "$run" in
        small | big)
            side=$([ "$run" = small ] && echo 100 || echo "$big")
            tiles=$((side * side)) label="$side × $side block"
            read -r -a area < <(bench_area_of "$x0" "$y0" "$((x0 + side - 1))" "$((y0 + side - 1))") ;;
        area)
            tiles=$((big * big)) label="disc (area file)"
            disc_of "$tiles" > "$work/disc.geojson"
            area=(--area "$work/disc.geojson" --min-level "$level" --max-level "$level"
                  --language en --server 1) ;;
        *) echo "unknown run: $run (small, big or area)"; exit 1 ;;
    esac
    out="$work/out-$run"
    mkdir -p "$out"
    before=$(bench_load)
    status=0
    bench_timed "$out" "$(( 120 + tiles / 50 ))" "$fetch" "${area[@]}" --workers "$workers" \
        --output "$out" --connect-to "127.0.0.1:$http_port" --json || status=$?
    after=$(bench_load)
    if ! python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$work/client.out" \
        2>/dev/null; then
        echo "the $run run ended without a summary (exit status $status):"
        tail -n 10 "$work/client.err"
        exit 1
    fi
    python3 - "$label" "$work/client.out" "$work/time.txt" "$(du -sh "$out/tiles" | cut -f1)" \
        "$before" "$after" <<'PY'
import json, sys
run, summary, times, disk, before, after = sys.argv[1:]
s = json.load(open(summary))
user, system, kb = open(times).read().split()
cpu = (float(user) + float(system)) / max(s["total"], 1) * 1000
print(f"| {run} | {s['total']:,} | {s['saved']:,} | {s['failed']:,} | {s['seconds']:.1f} s "
      f"| {s['tiles_per_second']:,.0f} | {cpu:.3f} | {int(kb) / 1024:.1f} MB | {disk}B "
      f"| {before} → {after} |")
PY
    rm -rf "$out"
done
echo
bench_load_line after
