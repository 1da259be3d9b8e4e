#!/usr/bin/env bash
# Downloads a 256 MiB book from tomelo-service under Wine as the program's download transport
# does (one form POST through INet, 51,200-byte receives streamed into the partial file, a
# progress report per receive, the rename), and, in the same run, through a bare Winsock loop
# with the same 51,200-byte receives into one reused buffer (the platform's floor) and with curl;
# prints the medians of time and memory and their ratios.
#   usage: program/net/bench/download_bench.sh [tomelo-service] [win64 build folder] [runs]
# Build first: the service (preferably optimised, e.g. the bench preset) and, in the win64
# build, the target inet_fetch.
set -euo pipefail
service=${1:-build/bench/bin/tomelo-service}
win=${2:-build/win64}
runs=${3:-3}
fetch="$win/bin/inet_fetch.exe"
wine_run="$win/wine-run"
for need in "$service" "$fetch" "$wine_run"; do
  [ -e "$need" ] || { echo "missing: $need" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }
size=268435456

work=$(mktemp -d)
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill -TERM "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$service" --init "$work/data" --password-iterations 1000 >/dev/null
book=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('select file from books where id=1').fetchone()[0])" "$work/data/service.db")
head -c "$size" /dev/urandom >"$work/data/library/$book"
"$service" --data "$work/data" --port 0 --password-iterations 1000 </dev/null >"$work/service.out" 2>/dev/null &
service_pid=$!
for _ in $(seq 100); do grep -q listening "$work/service.out" && break; sleep 0.1; done
url=$(sed -n 's/^listening on //p' "$work/service.out")

# Sign in as the program does and build the download query.
query=$(python3 - "$url" <<'PY'
import hashlib, sys, urllib.request
h = lambda s: s.encode().hex()
digest = hashlib.md5(b"demo1234").hexdigest()
device = "0A-BE-4C-00-00-01"
q = "deviceid=%s&username=%s&password=%s&resolution=%s&devicetype=%s&os=%s&version=%s" % (
    h(device), h("demo"), h(digest), h("1920x1080"), h("PC"), h("Bench"), h("111"))
body = urllib.request.urlopen(sys.argv[1] + "/client/register", q.encode()).read().decode()
userid = bytes.fromhex(body[4:].split(" ")[0]).decode()
print("deviceid=%s&userid=%s&version=%s&bookid=%s&location=%s" % (
    h(device), h(userid), h("111"), h("1"), h("0")))
PY
)

# One Wine start before timing, so that the prefix and the server exist.
"$wine_run" "$fetch" --bare "http://127.0.0.1:1/" "x" >/dev/null 2>&1 || true

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mkdir -p "$work/dl"
folder="Z:$(echo "$work/dl" | tr / '\\')"
curl_t=() bare_t=() whole_t=() whole_mem=() inet_t=() inet_peak=() inet_idle=() inet_wall=()
for _ in $(seq "$runs"); do
  out=$(curl -s -o /dev/null -w 'SIZE %{size_download} %{time_total}\n' \
        --data-binary "$query" "$url/client/book" 2>&1)
  [ "$(echo "$out" | awk '/^SIZE/ {print $2}')" = $((size + 3)) ] || { echo "curl: $out" >&2; exit 1; }
  curl_t+=("$(echo "$out" | awk '/^SIZE/ {print $3}')")

  out=$("$wine_run" "$fetch" --bare "$url/client/book" "$query" 2>&1)
  echo "$out" | grep -q "bytes=$((size + 3)) " || { echo "bare: $out" >&2; exit 1; }
  bare_t+=("$(echo "$out" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')")

  out=$("$wine_run" "$fetch" --whole "$url/client/book" "$query" 2>&1)
  echo "$out" | grep -q "bytes=$((size + 3)) " || { echo "whole: $out" >&2; exit 1; }
  whole_t+=("$(echo "$out" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')")
  whole_mem+=("$(echo "$out" | awk '{for (i = 1; i <= NF; i++) {split($i, kv, "="); v[kv[1]] = kv[2]} print v["peak_kb"] - v["idle_kb"]}')")

  out=$(/usr/bin/time -f 'TIME %e' "$wine_run" "$fetch" "$url/client/book" "$query" "$folder" 2>&1)
  echo "$out" | grep -q "bytes=$((size + 3)) " || { echo "inet: $out" >&2; exit 1; }
  [ "$(stat -c %s "$work/dl/bench.tomelo")" = "$size" ] || { echo "inet: no whole book file" >&2; exit 1; }
  inet_t+=("$(echo "$out" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')")
  inet_peak+=("$(echo "$out" | sed -n 's/.*peak_kb=\([0-9]*\).*/\1/p')")
  inet_idle+=("$(echo "$out" | sed -n 's/.*idle_kb=\([0-9]*\).*/\1/p')")
  inet_wall+=("$(echo "$out" | awk '/^TIME/ {print $2}')")
done
ct=$(printf '%s\n' "${curl_t[@]}" | median)
bt=$(printf '%s\n' "${bare_t[@]}" | median)
wt=$(printf '%s\n' "${whole_t[@]}" | median)
wm=$(printf '%s\n' "${whole_mem[@]}" | median)
it=$(printf '%s\n' "${inet_t[@]}" | median)
ip=$(printf '%s\n' "${inet_peak[@]}" | median)
ii=$(printf '%s\n' "${inet_idle[@]}" | median)
iw=$(printf '%s\n' "${inet_wall[@]}" | median)
echo "256 MiB book over loopback, median of $runs runs (each: curl, bare loop, held whole, download)"
echo "  curl (native):                   ${ct}s"
echo "  bare Winsock loop under Wine:    ${bt}s"
echo "  body held whole (earlier way):   ${wt}s, ${wm} KB above idle"
echo "  download transport under Wine:   ${it}s for the exchange (${iw}s with Wine's start)"
echo "                                   peak working set ${ip} KB, ${ii} KB just before"
echo "  all times (s): bare ${bare_t[*]} / held whole ${whole_t[*]} / download ${inet_t[*]}"
python3 - "$ct" "$bt" "$it" "$ip" "$ii" "$wt" "${bare_t[*]}" "${inet_t[*]}" <<'PY'
import statistics, sys
ct, bt, it, ip, ii, wt = map(float, sys.argv[1:7])
pairs = [float(d) / float(b) for b, d in zip(sys.argv[7].split(), sys.argv[8].split())]
print("  download/bare loop of the same round, median: %.2f" % statistics.median(pairs))
print("  time ratio download/bare loop: %.2f (goal 1.3 at most); held whole/bare loop: %.2f; download/curl: %.2f" % (it / bt, wt / bt, it / ct))
print("  memory above idle during the download: %.1f MB (goal 16 MB at most)" % ((ip - ii) / 1024))
PY
