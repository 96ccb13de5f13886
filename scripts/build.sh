#!/usr/bin/env bash
# build.sh <build-dir> [cmake options...] [-- targets...]: configures (once) and builds one tree,
# all of it or only the targets named after "--". A new tree is configured for Ninja when it is
# installed (a tree configured earlier keeps its generator).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    options+=("$1"); shift
done
[ $# -gt 0 ] && shift
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    options+=(-G Ninja)
fi
cmake -S "$root" -B "$dir" "${options[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
