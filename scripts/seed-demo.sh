#!/usr/bin/env bash
# seed-demo.sh <run-folder>: gives a first start something to show. When the folder holds no
# settings file yet, writes one with a demo request: a city over levels 3 to 7 (499 tiles from
# the demo tile server), saved into <run-folder>/maps, 16 workers, Skip saved tiles off. An
# existing settings file is never touched: the window's remembered inputs are the user's.
set -euo pipefail
folder=$1
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
settings="$folder/DownLoadCfg.ini"
[ -e "$settings" ] && exit 0

# Written whole under another name and renamed, so a half-written file is never read.
tmp=$(mktemp "$folder/.DownLoadCfg.XXXXXX")
chmod "$(printf '%o' $((0666 & ~$(umask))))" "$tmp"
cat >"$tmp" <<INI
[DownLoadCfg]
LT_LON=116.2
LT_LAT=40.1
RB_LON=116.6
RB_LAT=39.8
MinLevel=3
MaxLevel=7
MapServer=0
MapLanguage=1
SaveFolder=$folder/maps
TaskNo=16
SkipSaved=0
INI
mv -n "$tmp" "$settings"
rm -f "$tmp"
