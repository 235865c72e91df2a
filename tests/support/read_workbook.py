#!/usr/bin/python3
"""Reads a workbook with openpyxl, a reader of its own, and prints what a test checks as JSON:
per sheet, every cell's value and type (openpyxl's data type: "s" text, "n" number), its number
format, whether it wraps and its fill colour; the frozen cell, the autofilter and the column widths.
Beside them, "strings": the shared strings as the file stores them, escapes not decoded (openpyxl
decodes only some)."""
import json
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

import openpyxl


def fill_of(cell):
    colour = cell.fill.fgColor.rgb if cell.fill and cell.fill.fill_type == "solid" else None
    return colour[-6:].upper() if isinstance(colour, str) else None


def sheet_of(sheet):
    return {
        "rows": [
            [
                {
                    "value": cell.value,
                    "type": cell.data_type,
                    "format": cell.number_format,
                    "wrap": bool(cell.alignment.wrap_text),
                    "fill": fill_of(cell),
                }
                for cell in row
            ]
            for row in sheet.iter_rows()
        ],
        "frozen": sheet.freeze_panes,
        "autofilter": sheet.auto_filter.ref,
        "widths": {key: dimension.width for key, dimension in sheet.column_dimensions.items() if dimension.width},
    }


def stored_strings(path):
    with zipfile.ZipFile(path) as archive:
        if "xl/sharedStrings.xml" not in archive.namelist():
            return []
        table = ElementTree.fromstring(archive.read("xl/sharedStrings.xml"))
    return ["".join(item.itertext()) for item in table]


book = openpyxl.load_workbook(sys.argv[1])
json.dump({"sheets": book.sheetnames, "strings": stored_strings(sys.argv[1]),
           **{name: sheet_of(book[name]) for name in book.sheetnames}}, sys.stdout)
