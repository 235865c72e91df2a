#!/usr/bin/env python3
"""Adds Debian's source package lists (deb-src) for the machine's own package sources.

The Windows build compiles brotli's decoder from Debian's source package (`apt-get source brotli`),
which needs deb-src entries. When apt has none, every enabled binary (deb) entry of the machine's
lists is written again as a deb-src entry, in the same format: the one-line entries of
sources.list and *.list into korvo37-deb-src.list, the stanzas of *.sources (deb822) into
korvo37-deb-src.sources. So the sources come from whichever mirror the machine uses.

    source-lists.py [APT_ETC]     prints "added" when it wrote lists, "present" when apt had some
"""

import glob
import os
import sys

NAME = "korvo37-deb-src"


def one_line_entries(path):
    """The entries of a one-line list as (type, the rest of the line)."""
    with open(path, encoding="utf-8") as file:
        for line in file:
            line = line.split("#", 1)[0].strip()
            if line:
                kind, _, rest = line.partition(" ")
                yield kind, rest.strip()


def stanzas(path):
    """The stanzas of a deb822 file as lists of fields, each field its lines (comments dropped)."""
    fields = []
    with open(path, encoding="utf-8") as file:
        for line in file:
            line = line.rstrip("\n")
            if not line.strip():
                if fields:
                    yield fields
                fields = []
            elif line.startswith("#"):
                continue
            elif line[0] in " \t" and fields:
                fields[-1].append(line)
            else:
                fields.append([line])
    if fields:
        yield fields


def field(fields, name):
    for lines in fields:
        key, _, value = lines[0].partition(":")
        if key.strip().lower() == name.lower():
            return value.strip()
    return None


def main():
    etc = sys.argv[1] if len(sys.argv) > 1 else "/etc/apt"
    parts = os.path.join(etc, "sources.list.d")
    one_line_files = [os.path.join(etc, "sources.list")] + sorted(glob.glob(os.path.join(parts, "*.list")))
    deb822_files = sorted(glob.glob(os.path.join(parts, "*.sources")))

    one_line, deb822, have_sources = [], [], False
    for path in filter(os.path.isfile, one_line_files):
        for kind, rest in one_line_entries(path):
            have_sources |= kind == "deb-src"
            if kind == "deb":
                one_line.append(f"deb-src {rest}\n")
    for path in deb822_files:
        for fields in stanzas(path):
            if (field(fields, "Enabled") or "yes").lower() == "no":
                continue
            types = (field(fields, "Types") or "").split()
            have_sources |= "deb-src" in types
            if "deb" in types:
                copied = ["Types: deb-src"] + ["\n".join(lines) for lines in fields
                                               if lines[0].partition(":")[0].strip().lower() != "types"]
                deb822.append("\n".join(copied) + "\n")

    if have_sources:
        print("present")
        return
    if not one_line and not deb822:
        sys.exit("source-lists.py: apt lists no deb entries to take deb-src entries from")
    for suffix, entries, separator in ((".list", one_line, ""), (".sources", deb822, "\n")):
        if entries:
            with open(os.path.join(parts, NAME + suffix), "w", encoding="utf-8") as file:
                file.write(separator.join(entries))
    print("added")


if __name__ == "__main__":
    main()
