#!/usr/bin/env bash
# Downloads a 200 MB book from tomelo-service and the same file from nginx over loopback, a few
# times each, and prints the median times and their ratio.
#   usage: service/bench/download_bench.sh [path/to/tomelo-service] [runs]
set -euo pipefail
service=${1:-build/bench/bin/tomelo-service}
runs=${2:-5}
command -v nginx >/dev/null || { echo "nginx is needed (Debian package nginx-light)" >&2; exit 1; }
work=$(mktemp -d)
service_pid=""
nginx_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill -TERM "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill -TERM "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$service" --init "$work/data" --password-iterations 1000 >/dev/null
# Book 1 of the demo shelf becomes a 200 MB file; nginx serves the very same file.
book=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('select file from books where id=1').fetchone()[0])" "$work/data/service.db")
head -c 200000000 /dev/urandom >"$work/data/library/$book"
# nginx's workers run as an unprivileged user: let them read the file.
chmod 755 "$work" "$work/data" "$work/data/library"
chmod 644 "$work/data/library/$book"

"$service" --data "$work/data" --port 0 --password-iterations 1000 >"$work/service.out" 2>/dev/null &
service_pid=$!
for _ in $(seq 50); do grep -q listening "$work/service.out" && break; sleep 0.1; done
url=$(sed -n 's/^listening on //p' "$work/service.out")

port=$(python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])")
cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx-body;
  server { listen 127.0.0.1:$port; root $work/data/library; }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
sleep 0.5

# Sign in as the program does and build the download query.
query=$(python3 - "$url" <<'PY'
import hashlib, sys, urllib.request
h = lambda s: s.encode().hex()
digest = hashlib.md5(b"demo1234").hexdigest()
q = "deviceid=%s&username=%s&password=%s&resolution=%s&devicetype=%s&os=%s&version=%s" % (
    h("00-1A-2B-3C-4D-5E"), h("demo"), h(digest), h("1920x1080"), h("PC"), h("Bench"), h("111"))
body = urllib.request.urlopen(sys.argv[1] + "/client/register", q.encode()).read().decode()
userid = bytes.fromhex(body[4:].split(" ")[0]).decode()
print("deviceid=%s&userid=%s&version=%s&bookid=%s&location=%s" % (
    h("00-1A-2B-3C-4D-5E"), h(userid), h("111"), h("1"), h("0")))
PY
)

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
service_times=() nginx_times=()
for _ in $(seq "$runs"); do
  read -r t size < <(curl -s -o /dev/null -w '%{time_total} %{size_download}\n' --data-binary "$query" "$url/client/book")
  [ "$size" = 200000003 ] || { echo "service download: $size bytes" >&2; exit 1; }
  service_times+=("$t")
  read -r t size < <(curl -s -o /dev/null -w '%{time_total} %{size_download}\n' "http://127.0.0.1:$port/$book")
  [ "$size" = 200000000 ] || { echo "nginx download: $size bytes" >&2; exit 1; }
  nginx_times+=("$t")
done
s=$(printf '%s\n' "${service_times[@]}" | median)
n=$(printf '%s\n' "${nginx_times[@]}" | median)
echo "200 MB over loopback, median of $runs: tomelo-service ${s}s, nginx ${n}s, ratio $(python3 -c "print(round($s/$n, 2))")"
