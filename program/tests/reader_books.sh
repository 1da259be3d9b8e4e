#!/usr/bin/env bash
# Makes the outside books of the reader's tests:
#   reader_books.sh NATIVE_BIN EPUB OUT_DIR
# OUT_DIR/alice.tomelo  the EPUB packed by tomelo-pack
# OUT_DIR/demo1.tomelo, OUT_DIR/demo2.tomelo  demo books 1 and 2 of tomelo-service --init
# OUT_DIR/books.env     their titles and page counts (title1=..., pages1=..., ...)
set -eu
bin=${1:?native bin folder}
epub=${2:?epub}
out=${3:?output folder}
for tool in tomelo-pack tomelo-service; do
  if [ ! -x "$bin/$tool" ]; then
    echo "$tool is missing in $bin: build the native preset first" >&2
    echo "(cmake --build build/native --target tomelo-pack tomelo-service)" >&2
    exit 1
  fi
done
rm -rf "$out"
mkdir -p "$out"
"$bin/tomelo-pack" --title "Alice's Adventures in Wonderland" "$epub" "$out/alice.tomelo" >/dev/null
"$bin/tomelo-service" --init "$out/data" --password-iterations 1000 >/dev/null
python3 - "$out" <<'PY'
import shutil, sqlite3, sys
out = sys.argv[1]
db = sqlite3.connect(out + "/data/service.db")
with open(out + "/books.env", "w", encoding="utf-8") as env:
    for n in (1, 2):
        file, title, pages = db.execute(
            "select file, title, pages from books where id = ?", (n,)).fetchone()
        shutil.copyfile(out + "/data/library/" + file, "%s/demo%d.tomelo" % (out, n))
        env.write("title%d=%s\npages%d=%d\n" % (n, title, n, pages))
PY
rm -rf "$out/data"
echo "reader test books in $out"
