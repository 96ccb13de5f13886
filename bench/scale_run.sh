#!/usr/bin/env bash
# Flat cost at scale: orvelle-fetch over 10,000 tiles, over 1,000,000 tiles and over an area
# file (a disc of about 1,000,000 tiles) from a local nginx, 16 workers, comparing peak memory
# (from /usr/bin/time) and tiles/s (from --json).
#
#   bash bench/scale_run.sh [build-dir] [big-side] [runs]
#
# runs: which of "small big area" to run (default all three), such as "area".
#
# nginx answers every tile URL with one small PNG, so that a million distinct tiles need no
# million files on the server's side. The runs are square blocks of tiles at level 5 (zoom
# 12): 100 x 100, then big-side x big-side (default 1000). The save folders are removed after
# each run; the big one needs about 4 GB of disk while it lasts (one block per tile file).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
big=${2:-1000}
runs=${3:-small big area}
fetch="$build/app/orvelle-fetch"
[ -x "$fetch" ] || { echo "build $fetch first (cmake --build $build --target orvelle-fetch)"; exit 1; }
for tool in nginx curl python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool"; exit 1; }
done
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

z=12 level=5 x0=1000 y0=1000 workers=16
work=$(mktemp -d /tmp/orvelle-scale-XXXXXX)
chmod 755 "$work"
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/nginx/logs"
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
chmod -R a+rX "$work/www"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_requests 100000000;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
        location /vt/ { default_type image/png; try_files /tile.png =404; }
    }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 1 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/vt/x" && break
    sleep 0.1
done

# area_of <side>: orvelle-fetch's arguments for side x side tiles from (x0, y0) at the level.
area_of() {
    python3 - "$x0" "$y0" "$1" "$z" "$level" <<'PY'
import math, sys
x0, y0, side, z, level = map(int, sys.argv[1:])
n = 2 ** z
lon = lambda x: (x + 0.5) / n * 360 - 180
lat = lambda y: math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * (y + 0.5) / n))))
x1, y1 = x0 + side - 1, y0 + side - 1
print(f"--west {lon(x0):.10f} --north {lat(y0):.10f} --east {lon(x1):.10f} --south {lat(y1):.10f}"
      f" --min-level {level} --max-level {level} --language en --server 1")
PY
}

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

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $runs; do
    case "$run" in
        small) read -r -a area < <(area_of 100) ;;
        big) read -r -a area < <(area_of "$big") ;;
        area)
            disc_of $((big * big)) > "$work/disc.geojson"
            area=(--area "$work/disc.geojson" --min-level "$level" --max-level "$level"
                  --language en --server 1) ;;
        *) echo "unknown run: $run"; exit 1 ;;
    esac
    out="$work/out-$run"
    mkdir -p "$out"
    (cd "$out" && /usr/bin/time -f "%M" -o "$work/peak.txt" "$fetch" "${area[@]}" \
        --workers "$workers" --output "$out" --connect-to "127.0.0.1:$port" --json \
        > "$work/summary.json" 2>/dev/null) || true
    python3 - "$work/summary.json" "$(cat "$work/peak.txt")" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
print(f"{s['total']:>9} tiles: {s['saved']} saved, {s['failed']} failed in {s['seconds']:.1f} s, "
      f"{s['tiles_per_second']:.0f} tiles/s, peak {int(sys.argv[2]) / 1024:.1f} MB")
PY
    echo "  disk: $(du -sh "$out/tiles" | cut -f1) for the tile tree; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    rm -rf "$out"
done
