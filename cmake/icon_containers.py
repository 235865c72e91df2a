#!/usr/bin/env python3
"""Packs the application's square PNG icons into a Windows ICO and a macOS ICNS file.

Both containers hold the PNG files unchanged: ICO has accepted PNG entries since Windows Vista,
ICNS since macOS 10.7 (types ic07, ic08, ic11...). Only the standard library is used.

    icon_containers.py --ico OUT.ico --icns OUT.icns ICON.png...
"""

import argparse
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

# ICNS element types that hold a PNG of the given pixel size. ic11 is the 16-point icon at twice the
# resolution, the slot iconutil gives a 32-pixel image.
ICNS_TYPES = {32: b"ic11", 128: b"ic07", 256: b"ic08", 512: b"ic09", 1024: b"ic10"}

# ICO stores the width and height in one byte each; 0 means 256.
ICO_MAX_SIZE = 256


def png_size(data, name):
    """Width and height from the IHDR chunk, which must come first."""
    if not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR":
        raise ValueError(f"{name} is not a PNG file")
    width, height = struct.unpack(">II", data[16:24])
    if width != height:
        raise ValueError(f"{name} is {width}x{height}; icons must be square")
    return width


def ico_bytes(icons):
    header = struct.pack("<HHH", 0, 1, len(icons))  # reserved, type 1 = icon, image count
    entries = b""
    offset = len(header) + 16 * len(icons)
    for size, data in icons:
        if size > ICO_MAX_SIZE:
            raise ValueError(f"an ICO entry holds at most {ICO_MAX_SIZE} pixels, not {size}")
        dimension = size % ICO_MAX_SIZE
        # width, height, palette size, reserved, colour planes, bits per pixel, data size, data offset
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(data for _, data in icons)


def icns_bytes(icons):
    elements = b""
    for size, data in icons:
        kind = ICNS_TYPES.get(size)
        if kind is None:
            raise ValueError(f"ICNS has no PNG slot for {size} pixels")
        elements += kind + struct.pack(">I", 8 + len(data)) + data
    return b"icns" + struct.pack(">I", 8 + len(elements)) + elements


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ico", required=True)
    parser.add_argument("--icns", required=True)
    parser.add_argument("pngs", nargs="+")
    options = parser.parse_args()

    icons = []
    for path in options.pngs:
        with open(path, "rb") as file:
            data = file.read()
        icons.append((png_size(data, path), data))
    icons.sort(key=lambda icon: icon[0])

    for path, content in ((options.ico, ico_bytes(icons)), (options.icns, icns_bytes(icons))):
        with open(path, "wb") as file:
            file.write(content)


if __name__ == "__main__":
    try:
        main()
    except (OSError, ValueError) as error:
        sys.exit(f"icon_containers.py: {error}")
