#!/usr/bin/env bash
# Starts and stops the native tomelo-service for the program's Wine tests.
#
#   service_support_fixture.sh start SERVICE_BINARY STATE_DIR
#       makes a fresh demo data folder in STATE_DIR, starts the service on a free 127.0.0.1
#       port in the background and writes STATE_DIR/service.env: url=..., pid=..., book1=...
#       (the service's file of demo book 1, for byte comparisons)
#   service_support_fixture.sh stop STATE_DIR
#       stops the service started there
#   service_support_fixture.sh launch SERVICE_BINARY DATA_DIR STATE_DIR OWNER_PID
#       starts the service on DATA_DIR on a free 127.0.0.1 port, its logs and pid in STATE_DIR,
#       watched for OWNER_PID, and prints its address (for the other fixtures of the tests)
# The service belongs to the caller of start (CTest): should that process end without the stop
# (an interrupted test run), a watcher stops the service.
set -u

# The start time of a process (clock ticks since boot): with the pid it names one process.
start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  set -- $stat
  echo "${20}"
}

# Whether the process recorded in file $1 ("PID START_TIME") is still running; prints its pid.
recorded_process() {
  local pid since
  [ -f "$1" ] || return 1
  read -r pid since <"$1"
  [ -n "$pid" ] && [ -n "${since:-}" ] && [ "$(start_time "$pid")" = "$since" ] && echo "$pid"
}

# Two small books for the reading tests, as Markdown: chapters with sections, so that the
# books have several pages and a contents tree two levels deep.
write_reader_books() {
  local state=$1 chapter
  {
    for chapter in 1 2 3 4 5 6; do
      printf '# Chapter %s\n\n' "$chapter"
      for _ in $(seq 40); do printf 'The river ran past the mill in chapter %s. ' "$chapter"; done
      printf '\n\n## Section %s.1\n\n' "$chapter"
      for _ in $(seq 30); do printf 'A quieter passage follows the weir. '; done
      printf '\n\n'
    done
  } >"$state/river.md" &&
  {
    for chapter in Spring Summer Autumn; do
      printf '# %s\n\n' "$chapter"
      for _ in $(seq 30); do printf 'Beds are dug and seeds are sown in %s. ' "$chapter"; done
      printf '\n\n## %s beds\n\n' "$chapter"
      for _ in $(seq 20); do printf 'The beds rest under straw. '; done
      printf '\n\n'
    done
  } >"$state/garden.md"
}

# A book of the security tests, as Markdown with its pictures: page 1 names a program as a link
# would ("file:///C:/windows/notepad.exe"), page 2 holds a picture wider than the text column
# (320 x 60, a blue band with a red right end), page 3 a picture bomb (a PNG of some 140 KB that
# declares 12000 x 12000 pixels).
write_hostile_book() {
  local state=$1
  python3 - "$state" <<'PY' || return 1
import struct, sys, zlib
state = sys.argv[1]
def png(path, width, height, row):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    colour = 2 if len(row) == 3 * width else 0
    zip = zlib.compressobj(9)
    data = b"".join(zip.compress(b"\0" + row) for _ in range(height)) + zip.flush()
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0))
                  + chunk(b"IDAT", data) + chunk(b"IEND", b""))
png(state + "/wide.png", 320, 60, bytes([40, 80, 200]) * 300 + bytes([220, 30, 30]) * 20)
png(state + "/bomb.png", 12000, 12000, bytes(12000))
PY
  cat >"$state/hostile.md" <<'MD'
# Names of programs

A page may carry text that looks like an address: file:///C:/windows/notepad.exe is only text here, and a click on it starts nothing.

# A wide picture

![wide](wide.png)

The picture above is wider than the text column and shows whole.

# A picture bomb

![bomb](bomb.png)

The picture above declares 12000 x 12000 pixels; it is left out.
MD
}

stop_service() {
  local state=$1 pid watcher
  watcher=$(recorded_process "$state/watcher") && [ "$watcher" != "$$" ] && kill "$watcher" 2>/dev/null
  rm -f "$state/watcher"
  if pid=$(recorded_process "$state/pid"); then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  fi
  rm -f "$state/pid"
}

# launch_service SERVICE DATA STATE OWNER: starts the service in the background with a watcher
# that stops it once OWNER has ended, and prints its address; nothing and status 1 when it did
# not start (it is stopped again).
launch_service() {
  local service=$1 data=$2 state=$3 owner=$4 pid url=""
  "$service" --data "$data" --address 127.0.0.1 --port 0 --password-iterations 1000 \
    </dev/null >"$state/service.out" 2>"$state/service.log" &
  pid=$!
  echo "$pid $(start_time "$pid")" >"$state/pid"
  setsid bash "$0" watch "$owner" "$(start_time "$owner")" "$state" </dev/null >/dev/null 2>&1 &
  echo "$! $(start_time $!)" >"$state/watcher"
  for _ in $(seq 100); do
    url=$(sed -n 's/^listening on //p' "$state/service.out" 2>/dev/null)
    [ -n "$url" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$url" ]; then
    stop_service "$state"
    return 1
  fi
  echo "$url"
}

case "${1:-}" in
  start)
    service=${2:?service binary}
    state=${3:?state folder}
    if [ ! -x "$service" ]; then
      echo "tomelo-service is missing at $service." >&2
      echo "Build the native preset first (cmake --preset native && cmake --build build/native" >&2
      echo "--target tomelo-service) or point TOMELO_NATIVE_BUILD_DIR at a native build." >&2
      exit 1
    fi
    stop_service "$state"
    rm -rf "$state"
    mkdir -p "$state"
    if ! "$service" --init "$state/data" --password-iterations 1000 >"$state/init.log" 2>&1; then
      echo "tomelo-service --init failed:" >&2
      cat "$state/init.log" >&2
      exit 1
    fi
    # The account of the program's reading tests: two books of its own on its shelf.
    if ! printf 'reader-pass-1\n' | "$service" --data "$state/data" --add-account reader \
        --display-name "Reader 读者" --password-iterations 1000 >>"$state/init.log" 2>&1 ||
      ! write_reader_books "$state" ||
      ! "$service" --data "$state/data" --add-book "$state/river.md" --title "The Mill River" \
        --author "Ann Writer" --category 111 --kind 2 --shelf reader >>"$state/init.log" 2>&1 ||
      ! "$service" --data "$state/data" --add-book "$state/garden.md" --title "Garden Notes" \
        --author "Ben Gardener" --category 12 --kind 1 --shelf reader >>"$state/init.log" 2>&1; then
      echo "the reading tests' account could not be made:" >&2
      cat "$state/init.log" >&2
      exit 1
    fi
    # The account of the security tests: one book with a program's name and two pictures.
    if ! printf 'hostile-pass-1\n' | "$service" --data "$state/data" --add-account hostile \
        --display-name "Hostile" --password-iterations 1000 >>"$state/init.log" 2>&1 ||
      ! write_hostile_book "$state" ||
      ! "$service" --data "$state/data" --add-book "$state/hostile.md" --title "Hostile Pages" \
        --author "Eve" --category 12 --kind 2 --shelf hostile --private >>"$state/init.log" 2>&1; then
      echo "the security tests' account could not be made:" >&2
      cat "$state/init.log" >&2
      exit 1
    fi
    # Detached from CTest's pipes, so that the fixture test can end while the service runs.
    if ! url=$(launch_service "$service" "$state/data" "$state" "$PPID"); then
      echo "tomelo-service did not start:" >&2
      cat "$state/service.log" >&2
      exit 1
    fi
    pid=$(recorded_process "$state/pid")
    book1=$(sqlite3 "$state/data/service.db" "select file from books where id = 1" 2>/dev/null ||
      python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('select file from books where id=1').fetchone()[0])" "$state/data/service.db")
    if [ -z "$book1" ] || [ ! -f "$state/data/library/$book1" ]; then
      echo "cannot find the file of demo book 1 (needs sqlite3 or python3)" >&2
      stop_service "$state"
      exit 1
    fi
    # Book 1 grows by a megabyte of trailing bytes (its sections stay readable), so that a
    # download of it spans many receives and can be paused midway.
    head -c 1048576 /dev/urandom >>"$state/data/library/$book1"
    {
      echo "url=$url"
      echo "pid=$pid"
      echo "book1=$state/data/library/$book1"
    } >"$state/service.env"
    echo "tomelo-service for the tests: $url (pid $pid)"
    ;;
  stop)
    stop_service "${2:?state folder}"
    ;;
  launch)
    launch_service "${2:?service binary}" "${3:?data folder}" "${4:?state folder}" "${5:?owner pid}"
    ;;
  watch)
    # watch OWNER OWNER_START_TIME STATE_DIR: stops the service once the owner has ended.
    while [ "$(start_time "$2")" = "$3" ]; do sleep 1; done
    stop_service "$4"
    ;;
  *)
    echo "usage: $0 start SERVICE_BINARY STATE_DIR | stop STATE_DIR |" \
      "launch SERVICE_BINARY DATA_DIR STATE_DIR OWNER_PID" >&2
    exit 2
    ;;
esac
