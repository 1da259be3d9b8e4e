#!/usr/bin/env python3
"""Checks the shipped language packs.

Usage: check_packs.py [PACK.xml ...]   (default: every *.xml beside this script)

Each pack must be UTF-8 XML with a declaration, a root `langure` with a non-empty
`name`, every text s1..s229 present and non-empty, and every menu item that the
program's popup menus use. All packs must define the same menu items, and the
sort menu's items must equal the shelf view's column titles. Exit status 0 when
all checks pass, 1 otherwise (each problem is printed).
"""

import glob
import os
import sys
import xml.etree.ElementTree as ET

TEXT_COUNT = 229
# Texts the program's views added after the first 229 (230-239 the reader, 240-249 the shelf
# views, ...): optional, but when a pack has one every pack must have it, not empty.
TEXT_LIMIT = 319

# Items of menus 0..10 that the program builds popups from (menu -> item numbers).
MENU_ITEMS = {
    0: [2, 3, 5, 6, 8, 9, 13, 14, 15],
    1: [0, 1, 2, 3, 12, 13, 14, 17, 18, 20, 21],
    2: [0, 1, 2, 4, 5, 6],
    3: [0, 1, 3],
    4: [0, 1],
    5: [0, 1, 4, 5, 6, 7, 8, 10, 12, 13, 14, 15],
    6: [0, 2, 3, 4, 6, 8, 9],
    7: [0, 1, 2, 3, 5, 6, 8],
    8: [0, 2],
    9: [0, 1, 2, 3, 4, 5],
    10: [0, 1],
}

# The sort menu picks the shelf view column whose title equals the item's text.
SORT_ITEM_TO_COLUMN_TEXT = {0: 18, 1: 19, 2: 20, 4: 22, 5: 23, 6: 24}

# Texts with a number in them: "{n}" stands once where the number goes (replaced as text; the
# packs hold no printf formats).
NUMBER_TEXTS = [273, 274, 275, 277]

# Download state texts (downloaded, downloading, paused, failed, not downloaded).
STATE_TEXTS = [217, 216, 215, 225, 218]
PAUSED_TEXT = 215

# The XML DOM trims these from both ends of a text.
XML_SPACE = " \t\r\n"


def check_pack(path):
    problems = []
    raw = open(path, "rb").read()
    if not raw.lstrip(b"\xef\xbb\xbf").startswith(b'<?xml version="1.0" encoding="UTF-8"?>'):
        problems.append("missing UTF-8 XML declaration")
    try:
        raw.decode("utf-8")
    except UnicodeDecodeError as e:
        return ["not valid UTF-8: %s" % e], None
    try:
        root = ET.fromstring(raw)
    except ET.ParseError as e:
        return ["not well-formed XML: %s" % e], None

    if root.tag != "langure":
        problems.append("root element is %r, not 'langure'" % root.tag)
    name = root.get("name", "")
    if not name.strip():
        problems.append("root has no display name")

    texts = {}
    strings = root.findall("string")
    if len(strings) != 1:
        problems.append("expected one <string> element, found %d" % len(strings))
    for section in strings:
        for el in section:
            if not (el.tag.startswith("s") and el.tag[1:].isdigit()):
                problems.append("unexpected element string/%s" % el.tag)
                continue
            n = int(el.tag[1:])
            if el.tag != "s%d" % n or not 1 <= n <= TEXT_LIMIT:
                problems.append("text number out of range: %s" % el.tag)
            if n in texts:
                problems.append("text %d defined twice" % n)
            texts[n] = el.text or ""

    for n in sorted(set(range(1, TEXT_COUNT + 1)) | set(texts)):
        t = texts.get(n)
        if t is None:
            problems.append("text %d missing" % n)
        elif not t.strip(XML_SPACE):
            problems.append("text %d empty" % n)
        elif t != t.strip(XML_SPACE):
            problems.append("text %d has leading or trailing white space the DOM would drop" % n)

    menus = {}
    menu_sections = root.findall("menu")
    if len(menu_sections) != 1:
        problems.append("expected one <menu> element, found %d" % len(menu_sections))
    for section in menu_sections:
        for menu in section:
            if not (menu.tag.startswith("menu") and menu.tag[4:].isdigit()):
                problems.append("unexpected element menu/%s" % menu.tag)
                continue
            m = int(menu.tag[4:])
            items = menus.setdefault(m, {})
            for item in menu:
                if not (item.tag.startswith("id") and item.tag[2:].isdigit()):
                    problems.append("unexpected element menu/%s/%s" % (menu.tag, item.tag))
                    continue
                k = int(item.tag[2:])
                if k in items:
                    problems.append("menu %d item %d defined twice" % (m, k))
                items[k] = item.text or ""

    for m, wanted in MENU_ITEMS.items():
        for k in wanted:
            t = menus.get(m, {}).get(k)
            if t is None:
                problems.append("menu %d item %d missing" % (m, k))
            elif not t.strip(XML_SPACE):
                problems.append("menu %d item %d empty" % (m, k))

    for k, n in SORT_ITEM_TO_COLUMN_TEXT.items():
        item = menus.get(2, {}).get(k)
        if item is not None and n in texts and item != texts[n]:
            problems.append("sort menu item %d (%r) differs from column title text %d (%r)"
                            % (k, item, n, texts[n]))

    for n in NUMBER_TEXTS:
        if n in texts and texts[n].count("{n}") != 1:
            problems.append("text %d must hold {n} once, where the number goes" % n)

    states = [texts.get(n, "") for n in STATE_TEXTS]
    if len(set(states)) != len(states):
        problems.append("download state texts are not distinct")
    paused = texts.get(PAUSED_TEXT, "")
    for n in STATE_TEXTS:
        if n != PAUSED_TEXT and paused and paused in texts.get(n, ""):
            problems.append("state text %d contains the paused text %d" % (n, PAUSED_TEXT))

    menu_keys = {(m, k) for m, items in menus.items() for k in items}
    menu_keys |= {("text", n) for n in texts if n > TEXT_COUNT}
    return problems, (name, menu_keys)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    paths = argv[1:] or sorted(glob.glob(os.path.join(here, "*.xml")))
    if not paths:
        print("no language packs found")
        return 1
    failed = False
    seen = {}
    for path in paths:
        problems, info = check_pack(path)
        for p in problems:
            print("%s: %s" % (os.path.basename(path), p))
        failed |= bool(problems)
        if info:
            seen[os.path.basename(path)] = info
    names = [info[0] for info in seen.values()]
    if len(set(names)) != len(names):
        print("two packs share a display name: %s" % names)
        failed = True
    menu_sets = {f: info[1] for f, info in seen.items()}
    files = sorted(menu_sets)
    for f in files[1:]:
        if menu_sets[f] != menu_sets[files[0]]:
            diff = sorted(menu_sets[f] ^ menu_sets[files[0]])
            print("%s and %s define different menu items or added texts: %s" % (files[0], f, diff))
            failed = True
    if not failed:
        print("%d language packs OK: %s" % (len(seen), ", ".join(
            "%s (%s)" % (f, seen[f][0]) for f in files)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
