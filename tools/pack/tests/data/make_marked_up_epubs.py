#!/usr/bin/env python3
"""Writes the two small EPUBs of the packer's golden test: markup the fixtures' books do not use
(comments and instructions inside text, CDATA, references, prefixes declared and not, UTF-16, an
outside document type with its entities, CRLF line ends), once with an NCX and once with a
navigation document. Run it in this folder; the books it makes are committed."""
import struct
import zipfile
import zlib


def png(width, height, rgb):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


CONTAINER = ("\ufeff<?xml version='1.0' encoding='utf-8'?>\n<!-- the package -->\n"
             "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
             "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
             "</rootfiles></container>\n").encode("utf-8")

XHTML11 = ('<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" '
           '"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd">\n')

CHAPTER1 = ('<?xml version="1.0" encoding="UTF-8"?>\r\n' + XHTML11 +
            '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:svg="http://www.w3.org/2000/svg" '
            'xmlns:xlink="http://www.w3.org/1999/xlink">\r\n<head><title>One</title>'
            '<style type="text/css">p { color: #123456 }</style>'
            '<script type="text/javascript"><![CDATA[ if (a < b) alert("x"); ]]></script></head>\r\n'
            '<body>\r\n<h1 id="start">Chapter&nbsp;One &amp; <!-- a remark --> more</h1>\r\n'
            '<p class=\'first\'\r\n   title="a\tb\r\nc">Text <!--x--> after a comment, '
            'an instruction <?page 12?>here, &lt;escaped&gt; &#x4E2D;&#25991; &#8212;&mdash;dash '
            '<![CDATA[raw <b>not bold</b>]]> end.</p>\r\n'
            '<p>  <span style="font-weight:bold; color:#F00">red</span><font color="#00ff00">green</font>'
            '<b>bold <i>both</i></b><br/>after a break</p>\r\n'
            '<div><svg:svg viewBox="0 0 10 10"><svg:image width="10" height="10" xlink:href="../images/pic.png"/>'
            '</svg:svg></div>\r\n'
            '<h2 id="second">Second &#x26; <a id="inner"></a>part</h2>\r\n'
            '<p>Line one\r\nline two\rline three</p>\r\n'
            '<pre>  code\r\n    kept  </pre>\r\n'
            '</body></html>\r\n')

CHAPTER2 = ('<?xml version="1.0" encoding="UTF-16"?>\n<html xmlns="http://www.w3.org/1999/xhtml">'
            '<head><title>二</title></head><body><h1 id="two">第二章 \U0001F600</h1>'
            '<p>中文段落，测试。<em>斜体</em></p></body></html>\n')

CHAPTER3 = ('<?xml version="1.0"?>\n<html xmlns="http://www.w3.org/1999/xhtml"><body>'
            '<h2>Prefixes</h2><p><x:b>an undeclared prefix</x:b> and '
            '<e:i xmlns:e="urn:example">a declared one</e:i> '
            '<tt>mono</tt> <cite>cited</cite></p>'
            '<table><tr><th>head</th><td>cell</td></tr></table>'
            '<ul><li>one</li><li>two <img src="../images/pic.png" alt=""/></li></ul>'
            "</body></html>\n")

OPF_NCX = ('<?xml version="1.0" encoding="UTF-8"?>\n'
           '<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id">'
           '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">'
           '<!-- metadata -->'
           '<dc:title>Marked &amp; <!-- c --> up &#x4E66;</dc:title>'
           '<dc:creator opf:role="aut"><![CDATA[A. <Author>]]></dc:creator>'
           '<meta name="cover" content="cover-image"/></metadata>'
           '<manifest>'
           '<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>'
           '<item id="c1" href="text/one.xhtml" media-type="application/xhtml+xml"/>'
           '<item id="c2" href="text/two%20zh.xhtml" media-type="application/xhtml+xml"/>'
           '<item id="c3" href="text/../text/three.xhtml" media-type="application/xhtml+xml"/>'
           '<item id="pic" href="images/pic.png" media-type="image/png"/>'
           '<item id="cover-image" href="images/cover.png" media-type="image/png"/>'
           '<item id="unused" href="images/not-in-the-archive.png" media-type="image/png"/>'
           '</manifest><spine toc="ncx"><itemref idref="c1"/><itemref idref="c2"/>'
           '<itemref idref="c3"/></spine></package>\n')

NCX = ('<?xml version="1.0" encoding="UTF-8"?>\n'
       '<!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" "http://www.daisy.org/z3986/2005/ncx-2005-1.dtd">\n'
       '<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1"><navMap>'
       '<navPoint id="n1"><navLabel><text>One\n  &amp; only</text></navLabel>'
       '<content src="text/one.xhtml"/>'
       '<navPoint id="n1a"><navLabel><text>Second part</text></navLabel>'
       '<content src="text/one.xhtml#second"/></navPoint>'
       '<navPoint id="n1b"><navLabel><text>Inner</text></navLabel>'
       '<content src="text/one.xhtml#inner"/></navPoint></navPoint>'
       '<navPoint id="n2"><navLabel><text>二</text></navLabel><content src="text/two%20zh.xhtml#two"/></navPoint>'
       '<navPoint id="n3"><navLabel><text>Three</text></navLabel><content src="text/three.xhtml"/></navPoint>'
       '<navPoint id="n4"><navLabel><text>Outside</text></navLabel><content src="text/none.xhtml"/></navPoint>'
       '</navMap></ncx>\n')

OPF_NAV = ('<?xml version="1.0" encoding="UTF-8"?>\n'
           '<opf:package xmlns:opf="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">'
           '<opf:metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
           '<dc:title>  Navigation\n\tbook  </dc:title><dc:creator>Someone</dc:creator></opf:metadata>'
           '<opf:manifest>'
           '<opf:item id="nav" properties="nav" href="nav.xhtml" media-type="application/xhtml+xml"/>'
           '<opf:item id="c1" href="text/one.xhtml" media-type="application/xhtml+xml"/>'
           '<opf:item id="c3" href="text/three.xhtml" media-type="application/xhtml+xml"/>'
           '<opf:item id="pic" href="images/pic.png" media-type="image/png"/>'
           '<opf:item id="cov" properties="cover-image" href="images/cover.png" media-type="image/png"/>'
           '</opf:manifest><opf:spine><opf:itemref idref="c3"/><opf:itemref idref="c1"/>'
           '<opf:itemref idref="c3"/></opf:spine></opf:package>\n')

NAV = ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE html>\n'
       '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body>'
       '<nav epub:type="landmarks"><ol><li><a href="text/three.xhtml">Landmark</a></li></ol></nav>'
       '<nav epub:type="toc"><ol>'
       '<li><a href="text/three.xhtml">Three <b>bold</b></a></li>'
       '<li><span>A heading only</span><ol><li><a href="text/one.xhtml#second">Second</a></li></ol></li>'
       '<li><a href="text/one.xhtml">One</a></li>'
       '</ol></nav></body></html>\n')

def write(name, opf, toc_name, toc, chapters):
    with zipfile.ZipFile(name, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        z.writestr("META-INF/container.xml", CONTAINER, zipfile.ZIP_DEFLATED)
        z.writestr("OEBPS/content.opf", opf, zipfile.ZIP_DEFLATED)
        z.writestr("OEBPS/" + toc_name, toc, zipfile.ZIP_DEFLATED)
        for path, data in chapters:
            z.writestr("OEBPS/" + path, data, zipfile.ZIP_DEFLATED)
        z.writestr("OEBPS/images/pic.png", png(3, 2, (10, 200, 30)))
        z.writestr("OEBPS/images/cover.png", png(6, 9, (200, 20, 90)))


chapters = [("text/one.xhtml", CHAPTER1.encode("utf-8")),
            ("text/two zh.xhtml", b"\xff\xfe" + CHAPTER2.encode("utf-16-le")),
            ("text/three.xhtml", CHAPTER3.encode("utf-8"))]
write("marked_up_ncx.epub", OPF_NCX, "toc.ncx", NCX, chapters)
write("marked_up_nav.epub", OPF_NAV, "nav.xhtml", NAV, chapters)
