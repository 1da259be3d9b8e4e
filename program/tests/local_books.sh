#!/usr/bin/env bash
# Makes the files a person adds from this computer in the local shelf's tests:
#   local_books.sh NATIVE_BIN EPUB_FOLDER OUT_DIR
# OUT_DIR/alice.epub, notes.md, latin.txt          good files (latin.txt in code page 1252)
# OUT_DIR/中文书.epub                               an EPUB with a Chinese name, title and author
# OUT_DIR/Wonderland.tomelo                         a book file (alice.epub packed)
# OUT_DIR/damaged.epub                              alice.epub cut in half
# OUT_DIR/bomb.epub                                 a chapter that inflates to 300 MB
# OUT_DIR/native/<name>.tomelo                      what the native packer makes of each good file
set -eu
bin=${1:?native bin folder}
epubs=${2:?epub fixture folder}
out=${3:?output folder}
if [ ! -x "$bin/tomelo-pack" ]; then
  echo "tomelo-pack is missing in $bin: build the native preset first" >&2
  exit 1
fi
rm -rf "$out"
mkdir -p "$out/native"
cp "$epubs/alice.epub" "$out/alice.epub"
chmod u+w "$out/alice.epub"
printf '# Notes from home\n\nThe first paragraph of **my own** notes.\n\n## A second part\n\nMore *text* here.\n' \
  > "$out/notes.md"
printf 'Caf\xe9 cr\xe8me\n\nA second paragraph \xe0 la carte.\n' > "$out/latin.txt"
head -c 250000 "$epubs/alice.epub" > "$out/damaged.epub"
python3 - "$out" <<'PY'
import sys, zipfile, zlib
out = sys.argv[1]
container = ('<?xml version="1.0"?><container version="1.0" '
             'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
             '<rootfile full-path="book.opf" media-type="application/oebps-package+xml"/>'
             '</rootfiles></container>')
def opf(title, author):
    return ('<?xml version="1.0" encoding="UTF-8"?><package xmlns="http://www.idpf.org/2007/opf" '
            'version="2.0" unique-identifier="id"><metadata '
            'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>%s</dc:title>'
            '<dc:creator>%s</dc:creator><dc:identifier id="id">x</dc:identifier></metadata>'
            '<manifest><item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/>'
            '</manifest><spine><itemref idref="c1"/></spine></package>' % (title, author))
def chapter(heading, text):
    return ('<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml">'
            '<head><title>%s</title></head><body><h1>%s</h1><p>%s</p></body></html>'
            % (heading, heading, text))
def epub(path, title, author, body):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        z.writestr("META-INF/container.xml", container, zipfile.ZIP_DEFLATED)
        z.writestr("book.opf", opf(title, author), zipfile.ZIP_DEFLATED)
        body(z)
epub(out + "/中文书.epub", "春江花月夜", "张若虚", lambda z: z.writestr(
    "c1.xhtml", chapter("第一章", "春江潮水连海平，海上明月共潮生。" * 40), zipfile.ZIP_DEFLATED))
with zipfile.ZipFile(out + "/bomb.epub", "w") as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
    z.writestr("META-INF/container.xml", container, zipfile.ZIP_DEFLATED)
    z.writestr("book.opf", opf("Bomb", "Nobody"), zipfile.ZIP_DEFLATED)
    zi = zipfile.ZipInfo("c1.xhtml", (2020, 1, 1, 0, 0, 0))
    zi.compress_type = zipfile.ZIP_DEFLATED
    zi.file_size = 300 << 20
    with z.open(zi, "w") as f:
        f.write(chapter("Bomb", "")[:-len("</p></body></html>")].encode())
        block = b" " * (1 << 20)
        for _ in range(300):
            f.write(block)
        f.write(b"</p></body></html>")
PY
for name in alice.epub notes.md 中文书.epub; do
  "$bin/tomelo-pack" "$out/$name" "$out/native/${name%.*}.tomelo" >/dev/null
done
cp "$out/native/alice.tomelo" "$out/Wonderland.tomelo"
echo "local shelf test files in $out"
