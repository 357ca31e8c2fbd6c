#!/usr/bin/python3
"""Prints what a written workbook holds, as read by openpyxl, as one JSON object.

Cells with a value are listed with their look; the text-formatted cells (number format "@",
written or blank) are summed up as their count and bounding box.
"""
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter


def borders(cell):
    out = ""
    for letter, side in (("L", cell.border.left), ("T", cell.border.top),
                         ("B", cell.border.bottom), ("R", cell.border.right)):
        if side is not None and side.style is not None:
            out += letter if side.style == "thin" else letter + "(" + side.style + ")"
    return out


def main(path):
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    cells = {}
    text_rows, text_cols = [], []
    for row in sheet.iter_rows():
        for cell in row:
            if cell.number_format == "@":
                text_rows.append(cell.row)
                text_cols.append(cell.column)
            if cell.value is None:
                continue
            cells[cell.coordinate] = {
                "value": cell.value if isinstance(cell.value, str) else str(cell.value),
                "type": cell.data_type,
                "bold": bool(cell.font.b),
                "align": cell.alignment.horizontal or "",
                "borders": borders(cell),
                "format": cell.number_format,
            }
    widths = {}
    for dim in sheet.column_dimensions.values():
        if dim.customWidth:
            for col in range(dim.min, dim.max + 1):
                widths[get_column_letter(col)] = dim.width
    text = {"count": len(text_rows)}
    if text_rows:
        text["first"] = get_column_letter(min(text_cols)) + str(min(text_rows))
        text["last"] = get_column_letter(max(text_cols)) + str(max(text_rows))
    area = sheet.print_area or []
    if isinstance(area, str):
        area = [area]
    json.dump({
        "sheets": book.sheetnames,
        "cells": cells,
        "widths": widths,
        "text": text,
        "gridlines": sheet.sheet_view.showGridLines is not False,
        "paper": int(sheet.page_setup.paperSize or 0),
        "scale": int(sheet.page_setup.scale or 100),
        "print_area": ",".join(a.split("!")[-1] for a in area),
    }, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
