#!/usr/bin/python3
"""Reads an exported call log with an independent reader and prints what it
found as JSON: xlrd for the workbook, the csv module, html.parser, and
xlrd's compound-document reader for a bare container."""
import csv
import html.parser
import json
import sys


def read_xls(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    cells = []
    for r in range(sheet.nrows):
        row = []
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            entry = {"type": cell.ctype, "value": cell.value, "format": fmt,
                     "wrap": bool(book.xf_list[cell.xf_index].alignment.text_wrapped)}
            if cell.ctype == xlrd.XL_CELL_DATE:
                entry["date"] = list(xlrd.xldate_as_tuple(cell.value, book.datemode))
            row.append(entry)
        cells.append(row)
    return {"sheets": book.sheet_names(), "selected": bool(sheet.sheet_selected),
            "formats": sorted(f.format_str for f in book.format_map.values() if f.format_str),
            "nrows": sheet.nrows, "ncols": sheet.ncols, "cells": cells}


def read_xls_values(path):
    # Every sheet's cell values, without formatting (fast for large books).
    import xlrd
    book = xlrd.open_workbook(path)
    return {"sheets": [{"name": sheet.name, "selected": bool(sheet.sheet_selected),
                        "rows": [sheet.row_values(r) for r in range(sheet.nrows)]}
                       for sheet in book.sheets()]}


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return {"rows": list(csv.reader(f))}


class TableParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.tables, self.rows, self.cell = [], [], None

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.tables.append(dict(attrs))
        elif tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""
        elif tag == "br" and self.cell is not None:
            self.cell += "\n"

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        elif data.strip():
            self.stray = getattr(self, "stray", "") + data


def read_html(path):
    p = TableParser()
    with open(path, encoding="utf-8") as f:
        text = f.read()
    p.feed(text)
    p.close()
    return {"tables": p.tables, "rows": p.rows, "xhtml": "xmlns" in text or text.startswith("<?xml")}


def read_compound(path):
    import xlrd.compdoc
    with open(path, "rb") as f:
        doc = xlrd.compdoc.CompDoc(f.read(), logfile=sys.stderr)
    stream = doc.get_named_stream("Workbook")
    return {"size": len(stream), "sum": sum(stream) % 1000003, "head": list(stream[:8])}


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    reader = {"xls": read_xls, "xlsvalues": read_xls_values, "csv": read_csv, "html": read_html, "compound": read_compound}[kind]
    json.dump(reader(path), sys.stdout, ensure_ascii=True)
