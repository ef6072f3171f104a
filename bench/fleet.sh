#!/usr/bin/env bash
# Downloading a fleet of devices side by side with `vantrel-cli download --all`.
#   bench/fleet.sh [runs=5] [devices=50] [folders=3] [files=20] [kib=50] [delay_ms=5]
# One nginx (autoindex) on 127.0.0.1 serves every device's tree
# (/devN/LOG/VARf/dYYMMDD.dat, random bytes); each device has a port of its
# own on build/bench/latency_proxy, which holds every chunk delay_ms each way
# (a round trip of 2 x delay_ms). The proxy runs as one process per core,
# each serving every n-th device's port; FLEET_PROXY=python runs
# bench/latency_proxy.py in its place (several times the processor time).
# Every run goes through four scenarios:
#  1. the first download of every device into empty save folders with
#     `download --all`, with `download --all --jobs 4`, and the floor: a bare
#     client (bench_http_floor --fleet) sending the same requests (every
#     listing and file the crawl asks for) through the same proxies, 32 in
#     flight, at most 4 per device (and again with no bound but the 4 per
#     device); the three take turns at going first;
#  2. `download --all` again right after its first download, all up to date;
#  3. the first download with device 1 hanging: its port accepts connections
#     and never answers;
#  4. two `download --all` started together on one database into empty
#     folders, their progress lines stamped as they arrive.
# Prints every run, the medians and PASS or FAIL per target. Exits non-zero
# when a run breaks (a download that should succeed fails or leaves the
# files unlike the server's, the floor fails), not on a missed target. Needs
# a built tree (scripts/build). On a machine busy with other work,
# `chrt -r 10 bench/fleet.sh` (as root) keeps that work from the measured
# processes. The table's cpu columns: the crawler's user + system seconds,
# the proxies' and nginx's seconds during the run.

set -euo pipefail
export LC_NUMERIC=C # the decimal point of the figures
cd "$(dirname "$0")/.."
runs=${1:-5}; devices=${2:-50}; folders=${3:-3}; files=${4:-20}; kib=${5:-50}; delay=${6:-5}
cli=build/src/vantrel-cli
floor=build/bench/bench_http_floor
proxy=build/bench/latency_proxy
[ -x "$cli" ] && [ -x "$floor" ] && [ -x "$proxy" ] || { echo "build first: scripts/build" >&2; exit 1; }
[ "${FLEET_PROXY:-}" = python ] && proxy="python3 bench/latency_proxy.py"

work=$(mktemp -d)
nginx_pid=; proxy_pids=()
trap 'set +e # every step, whatever the one before did
      for p in "${proxy_pids[@]}"; do kill "$p" 2>/dev/null; done
      [ -n "$nginx_pid" ] && kill $nginx_pid 2>/dev/null; rm -rf "$work"' EXIT

source bench/serve_tree.sh
echo "generating $devices devices x $folders folders x $files files x $kib KiB"
for n in $(seq 1 "$devices"); do make_tree "$folders" "$files" "$kib" "dev$n/LOG" > /dev/null; done
start_nginx
mapfile -t ports < <(free_ports $((devices + 1)))
silent_port=${ports[$devices]}

# The proxies: every process a share of the ports, the first one the hanging port too.
procs=$(nproc); [ "$procs" -gt "$devices" ] && procs=$devices
for k in $(seq 0 $((procs - 1))); do
  mine=()
  for n in $(seq "$k" "$procs" $((devices - 1))); do mine+=("${ports[$n]}"); done
  extra=(); [ "$k" -eq 0 ] && extra=(--silent "$silent_port")
  mkfifo "$work/proxy$k.ready"
  $proxy "$(IFS=,; echo "${mine[*]}")" 127.0.0.1 "$port" --delay-ms "$delay" "${extra[@]}" \
    > "$work/proxy$k.ready" &
  proxy_pids+=($!)
  read -r _ < "$work/proxy$k.ready"
done

# The databases: every device on its port; in the second, device 1 on the hanging one.
save="$work/save"
db="$work/fleet.s3db"; silent_db="$work/silent.s3db"
for n in $(seq 1 "$devices"); do
  for base in "$db" "$silent_db"; do
    p=${ports[$((n - 1))]}; [ "$base" = "$silent_db" ] && [ "$n" -eq 1 ] && p=$silent_port
    "$cli" connection add --name "dev$n" --address 127.0.0.1 --port "$p" --save "$save/dev$n" \
      --url "/dev$n/LOG/" --ext .dat --db "$base" > /dev/null
  done
done
# What the crawl asks for, device by device: each listing, then the files below it.
for n in $(seq 1 "$devices"); do
  (cd "$work/www" && find "dev$n/LOG" | sort \
    | sed -E "s|^([^.]*)\$|\1/|; s|^|${ports[$((n - 1))]} /|") >> "$work/paths"
done
per_device=$((folders * files)); total=$((devices * per_device))

# Timestamps each line of a command's standard error (the progress lines of
# `download --all --json`) as it arrives into $1, its standard output into
# $2; ready before the command starts. Exits with the command's status.
cat > "$work/stamp.py" <<'PY'
import subprocess, sys, time
with open(sys.argv[1], "w") as out, open(sys.argv[2], "wb") as summary:
    child = subprocess.Popen(sys.argv[3:], stdout=summary, stderr=subprocess.PIPE)
    for line in iter(child.stderr.readline, b""):
        out.write("%.6f %s" % (time.monotonic(), line.decode(errors="replace")))
sys.exit(child.wait())
PY

hz=$(getconf CLK_TCK)
ticks() {
  local sum=0 p
  for p in "$@"; do sum=$((sum + $(awk '{ print $14 + $15 }' "/proc/$p/stat" 2>/dev/null || echo 0))); done
  echo "$sum"
}
# Processor seconds of processes since they had used $1 ticks.
cpu_since() { awk -v a="$1" -v b="$(ticks "${@:2}")" -v hz="$hz" 'BEGIN { printf "%.2f", (b - a) / hz }'; }
logged() { wc -l < "$work/nginx/access.log"; }
# Requests and connections nginx logged after line $1.
served() {
  tail -n +$(($1 + 1)) "$work/nginx/access.log" | awk '{ c[$1]; r++ } END { printf "%d %d", r, length(c) }'
}
# The devices of a download's --json summary: "name fetched uptodate failed seconds".
summaries() {
  python3 -c 'import json, sys
for c in json.load(open(sys.argv[1]))["connections"]:
    print(c["name"], c["fetched"], c["upToDate"], c["failed"], c["seconds"])' "$1"
}
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
broken() { echo "broken run: $*" >&2; exit 1; }
alive() {
  local p
  for p in "${proxy_pids[@]}" "$nginx_pid"; do kill -0 "$p" 2>/dev/null || broken "a server process ended"; done
}

# Runs vantrel-cli download --all with more options into $work/out; sets
# secs, status, reqs and conns (requests and connections nginx logged), cpu,
# pcpu and ncpu.
download_all() {
  local before p0 n0 u s
  alive
  before=$(logged); p0=$(ticks "${proxy_pids[@]}"); n0=$(ticks "$nginx_pid")
  TIMEFORMAT='%R %U %S'
  status=0
  { time "$cli" download --all --json "$@" > "$work/out" 2> "$work/err"; } 2> "$work/time" || status=$?
  read -r secs u s < "$work/time"
  cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
  sleep 0.2 # the server logs a request once it is sent
  alive
  read -r reqs conns <<< "$(served "$before")"
  pcpu=$(cpu_since "$p0" "${proxy_pids[@]}")
  ncpu=$(cpu_since "$n0" "$nginx_pid")
}

# The save folders hold exactly the server's trees (and the record of their last run).
same_trees() {
  local n
  for n in $(seq 1 "$devices"); do
    diff -rq -x .vantrel-last-run "$work/www/dev$n/LOG" "$save/dev$n" > /dev/null 2>&1 || return 1
  done
}

row() { printf '%-4s %-13s %8.3f %5s %5s %5s %5s %5s %5s  %s\n' "$@"; }

# Scenario 1 and 2: the first download and the rerun; a failure breaks the run.
run_all() {
  rm -rf "$save"
  download_all --db "$db"
  [ "$status" -eq 0 ] || { cat "$work/err" >&2; broken "download --all exited $status"; }
  [ "$(summaries "$work/out" | awk -v f="$per_device" '$2 == f && $4 == 0' | wc -l)" -eq "$devices" ] \
    || { cat "$work/out" >&2; broken "download --all did not fetch every device's $per_device files"; }
  same_trees || broken "the save folders differ from the server's trees"
  row "$run" "all first" "$secs" "$status" "$reqs" "$conns" "$cpu" "$pcpu" "$ncpu"
  echo "$secs" >> "$work/all.first"; echo "$reqs" > "$work/all.requests"
  download_all --db "$db"
  [ "$status" -eq 0 ] || { cat "$work/err" >&2; broken "the rerun exited $status"; }
  [ "$(summaries "$work/out" | awk -v f="$per_device" '$2 == 0 && $3 == f && $4 == 0' | wc -l)" \
    -eq "$devices" ] || { cat "$work/out" >&2; broken "the rerun did not find everything up to date"; }
  row "$run" "all rerun" "$secs" "$status" "$reqs" "$conns" "$cpu" "$pcpu" "$ncpu"
  echo "$secs" >> "$work/all.second"
}

run_jobs4() {
  rm -rf "$save"
  download_all --db "$db" --jobs 4
  [ "$status" -eq 0 ] || { cat "$work/err" >&2; broken "download --all --jobs 4 exited $status"; }
  [ "$(find "$save" -name '*.dat' | wc -l)" -eq "$total" ] || broken "--jobs 4 missed files"
  row "$run" "all --jobs 4" "$secs" "$status" "$reqs" "$conns" "$cpu" "$pcpu" "$ncpu"
  echo "$secs" >> "$work/jobs4"
}

# The bare client with 32 in flight (the floor), and with only the bound of
# four per device (what a run without a bound in all could reach).
run_floor() {
  local jobs=$1 name=$2 file=$3 before p0 n0 line t r bytes
  alive
  before=$(logged); p0=$(ticks "${proxy_pids[@]}"); n0=$(ticks "$nginx_pid")
  line=$("$floor" --fleet 127.0.0.1 "$work/paths" "$jobs") || broken "the floor client failed"
  read -r _ t r bytes <<< "$line"
  [ "$r" -eq "$(wc -l < "$work/paths")" ] || broken "the floor answered $r requests"
  alive
  pcpu=$(cpu_since "$p0" "${proxy_pids[@]}"); ncpu=$(cpu_since "$n0" "$nginx_pid")
  sleep 0.2
  read -r reqs conns <<< "$(served "$before")"
  row "$run" "$name" "$t" - "$reqs" "$conns" - "$pcpu" "$ncpu"
  echo "$t" >> "$work/$file"
}

# Scenario 3: device 1 hangs. The largest seconds of the other devices,
# whether they all fetched everything, and how device 1 ended.
run_silent() {
  local others dev1
  rm -rf "$save"
  download_all --db "$silent_db"
  summaries "$work/out" > "$work/silent.summary"
  others=$(awk -v f="$per_device" '$1 != "dev1" { n++; if ($5 > m) m = $5; if ($2 == f && $4 == 0) ok++ }
    END { printf "%.2f %d %d", m, n, ok }' "$work/silent.summary")
  dev1=$(awk '$1 == "dev1" { print $4, $5 }' "$work/silent.summary")
  read -r omax on ook <<< "$others"
  read -r dfail dsecs <<< "${dev1:-0 0}"
  row "$run" "one hanging" "$secs" "$status" "$reqs" "$conns" "$cpu" "$pcpu" "$ncpu" \
    "others: largest $omax s, $ook of $on whole; dev1: $dfail failed, $dsecs s"
  echo "$omax" >> "$work/silent.others"
  echo "$dsecs" >> "$work/silent.dev1"
  [ "$status" -eq 1 ] && [ "$dfail" -gt 0 ] || echo "$run" >> "$work/silent.unreported"
  [ "$on" -eq $((devices - 1)) ] && [ "$ook" -eq "$on" ] || echo "$run" >> "$work/silent.broken"
}

# Scenario 4: two runs at once. Per device, the fetched counts of the two
# sum to its files, and the spans of their progress lines do not overlap.
run_two() {
  local before pa pb sa=0 sb=0 start secs verdict
  rm -rf "$save"
  alive
  before=$(logged)
  start=$EPOCHREALTIME
  python3 "$work/stamp.py" "$work/two.a" "$work/two.a.json" "$cli" download --all --json --db "$db" &
  pa=$!
  python3 "$work/stamp.py" "$work/two.b" "$work/two.b.json" "$cli" download --all --json --db "$db" &
  pb=$!
  wait "$pa" || sa=$?
  wait "$pb" || sb=$?
  secs=$(calc %.3f "$EPOCHREALTIME - $start")
  sleep 0.2
  summaries "$work/two.a.json" > "$work/two.a.summary"
  summaries "$work/two.b.json" > "$work/two.b.summary"
  verdict=$(awk -v f="$per_device" -v devices="$devices" '
    FNR == 1 { run++ }
    FILENAME ~ /summary$/ { got[$1] += $2; seen[$1]++; next }
    $2 ~ /^\[.*\]$/ { d = substr($2, 2, length($2) - 2); k = run SUBSEP d
      if (!(k in lo)) lo[k] = $1; hi[k] = $1; next }
    END { for (d in seen) { if (got[d] != f || seen[d] != 2) wrong++
            a = 1 SUBSEP d; b = 2 SUBSEP d
            if ((a in lo) && (b in lo) && lo[a] <= hi[b] && lo[b] <= hi[a]) overlap++ }
          printf "%d %d %d", length(seen), wrong, overlap }' "$work/two.a" "$work/two.b" \
      "$work/two.a.summary" "$work/two.b.summary")
  read -r seen wrong overlap <<< "$verdict"
  files_fetched=$(tail -n +$((before + 1)) "$work/nginx/access.log" | grep -c '\.dat ' || true)
  same_trees && equal=yes || equal=no
  read -r reqs conns <<< "$(served "$before")"
  row "$run" "two at once" "$secs" "$sa,$sb" "$reqs" "$conns" - - - \
    "trees equal: $equal; devices summed $seen, fetched counts wrong $wrong, overlapping $overlap; file requests $files_fetched"
  [ "$sa" -eq 0 ] && [ "$sb" -eq 0 ] && [ "$equal" = yes ] && [ "$seen" -eq "$devices" ] \
    && [ "$wrong" -eq 0 ] && [ "$overlap" -eq 0 ] && [ "$files_fetched" -eq "$total" ] \
    || echo "$run" >> "$work/two.wrong"
}

printf 'delay %s ms each way, %s devices x %s folders x %s files x %s KiB, proxy %s x %s, load %s\n' \
  "$delay" "$devices" "$folders" "$files" "$kib" "$procs" "${proxy%% *}" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-4s %-13s %8s %5s %5s %5s %5s %5s %5s\n' run what seconds exit reqs conns cpu proxy nginx
touch "$work/silent.unreported" "$work/silent.broken" "$work/two.wrong"
order=(all jobs4 floor)
for run in $(seq 1 "$runs"); do
  for k in 0 1 2; do
    case ${order[$(((run - 1 + k) % 3))]} in
    all) run_all ;;
    jobs4) run_jobs4 ;;
    floor) run_floor 32 floor floor; run_floor $((devices * 4)) "floor 4/device" floor.open ;;
    esac
  done
  run_silent
  run_two
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
a1=$(median "$work/all.first"); a2=$(median "$work/all.second"); j4=$(median "$work/jobs4")
fl=$(median "$work/floor"); so=$(median "$work/silent.others")
echo
printf 'medians of %s runs (load now %s)\n' "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'first download: --all %.3f s, floor %.3f s (at most 4 per device alone %.3f s), --all --jobs 4 %.3f s; rerun %.3f s\n' \
  "$a1" "$fl" "$(median "$work/floor.open")" "$j4" "$a2"
printf 'one device hanging: the largest seconds of the others %.2f s\n' "$so"
verdict() { if awk "BEGIN { exit !($2) }"; then echo "PASS $1"; else echo "FAIL $1"; fi; }
verdict "--all <= 1.5 x floor: $(calc %.3f "$a1 / $fl") x" "$a1 <= 1.5 * $fl"
verdict "--all >= 5 x faster than --jobs 4: $(calc %.2f "$j4 / $a1") x" "$j4 >= 5 * $a1"
verdict "rerun <= 0.5 x first: $(calc %.3f "$a2 / $a1") x" "$a2 <= 0.5 * $a1"
verdict "one hanging, others' largest seconds <= first --all + 10 %: $so s against $(calc %.3f "$a1 * 1.1") s" \
  "$so <= 1.1 * $a1"
d1=$(sort -n "$work/silent.dev1" | sed -n '1p;$p' | paste -sd' ')
verdict "one hanging: exit 1, its failures in its summary (runs without: $(wc -l < "$work/silent.unreported"))" \
  "$(wc -l < "$work/silent.unreported") == 0"
verdict "one hanging: it ends after its 30 s silence, not before nor after another (its seconds ${d1/ / to })" \
  "${d1% *} >= 30 && ${d1#* } < 60"
verdict "one hanging: the others fetch all (runs without: $(wc -l < "$work/silent.broken"))" \
  "$(wc -l < "$work/silent.broken") == 0"
verdict "two at once: exits 0, trees equal, nothing fetched twice, no overlapping device (runs wrong: $(wc -l < "$work/two.wrong"))" \
  "$(wc -l < "$work/two.wrong") == 0"
