#!/usr/bin/env bash
# Download speed against a generated device tree served by nginx (autoindex)
# on 127.0.0.1, beside wget on the same tree.
#   bench/download.sh [folders=30] [files=200] [kib=50]
# Needs a built tree (scripts/build) and nginx and wget (scripts/setup-deps).
set -euo pipefail
cd "$(dirname "$0")/.."
folders=${1:-30}; files=${2:-200}; kib=${3:-50}
cli=build/src/vantrel-cli
work=$(mktemp -d)
nginx_pid=
trap '[ -n "$nginx_pid" ] && kill $nginx_pid 2>/dev/null; rm -rf "$work"' EXIT

source bench/serve_tree.sh
make_tree "$folders" "$files" "$kib"
start_nginx

seconds() { local s=$(date +%s.%N); "$@" >/dev/null 2>&1; echo "$(date +%s.%N) - $s" | bc; }
run_vantrel() { $cli download --address 127.0.0.1 --port "$port" --url /LOG/ --ext .dat --save "$work/v"; }
run_wget() { (cd "$work/w" && wget -q -r -np -N -nH -A .dat "http://127.0.0.1:$port/LOG/"); }
mkdir -p "$work/w"

v1=$(seconds run_vantrel); v2=$(seconds run_vantrel)
w1=$(seconds run_wget); w2=$(seconds run_wget)
count=$(find "$work/v" -name '*.dat' | wc -l)
printf 'files fetched by vantrel: %s\n' "$count"
printf 'first download:  vantrel %6.2f s   wget %6.2f s\n' "$v1" "$w1"
printf 'second download: vantrel %6.2f s   wget %6.2f s   (wget/vantrel %.1fx)\n' "$v2" "$w2" "$(echo "$w2 / $v2" | bc -l)"
