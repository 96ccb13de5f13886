# Sourced by the benchmarks that download a square block of tiles.
# bench_block_corners <side>: "west north east south" of side x side tiles at zoom 12 from column
# 1000, row 1000, a little inside them, so that a request asks for exactly those tiles.
bench_block_corners() {
    python3 - "$1" <<'PY'
import math, sys
side, z, x0, y0 = int(sys.argv[1]), 12, 1000, 1000
lon = lambda x: x / 2**z * 360 - 180
lat = lambda y: math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * y / 2**z))))
e = 1e-6
print(lon(x0) + e, lat(y0) - e, lon(x0 + side) - e, lat(y0 + side) + e)
PY
}
