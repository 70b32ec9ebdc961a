"""Makes workbooks with openpyxl for the spreadsheet tests and dumps workbooks as openpyxl reads them.

make PATH  writes the fixture workbook (rich text and cached formula results are patched into the
           package afterwards, since openpyxl writes neither)
dump PATH  prints JSON: active sheet index and, per sheet, name, state and cells as [type, value]
long PATH  writes a sheet of long texts beside numbers, booleans, dates and errors, row by row, and prints
           JSON: the cells as written, [type, value] by coordinate
"""
import datetime
import json
import re
import sys
import zipfile

import openpyxl


def make(path):
    wb = openpyxl.Workbook()
    data = wb.active
    data.title = "data"
    data["A1"] = "Frequency, Hz"
    data["B1"] = "  padded text  "
    data["C1"] = "RICH"
    data["A2"] = 2.5
    data["B2"] = 42
    data["C2"] = True
    data["D2"] = False
    data["A3"] = datetime.date(2024, 2, 29)
    data["B3"] = datetime.datetime(2023, 7, 14, 13, 45, 30)
    data["C3"] = datetime.time(6, 30, 15)
    data["A4"] = "=A2*2"  # cached result patched in below
    data["B4"] = "=A2+1"  # left without a cached result
    data["C4"] = "#DIV/0!"
    data["D4"] = '=CONCATENATE("a","b")'  # cached text result patched in below
    data["A5"] = "Частота"
    data["XFD7"] = "far"
    hidden = wb.create_sheet("meta")
    hidden["A1"] = "fzm-xq-result/1"
    hidden.sheet_state = "hidden"
    third = wb.create_sheet("third")
    third["B2"] = 7
    wb.active = 2
    wb.save(path)
    patch(path)


def patch(path):
    """openpyxl writes strings inline: move two of them into a shared strings part, one as rich text."""
    with zipfile.ZipFile(path) as z:
        parts = {info.filename: z.read(info.filename) for info in z.infolist()}
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    parts["xl/sharedStrings.xml"] = (
        f'<sst xmlns="{main}" count="2" uniqueCount="2">'
        '<si><t xml:space="preserve">  padded text  </t></si>'
        '<si><r><rPr><b/></rPr><t xml:space="preserve">bold </t></r><r><t>and plain</t></r>'
        '<rPh sb="0" eb="1"><t>phonetic</t></rPh></si></sst>').encode("utf-8")
    rels = parts["xl/_rels/workbook.xml.rels"].decode("utf-8")
    rels = rels.replace(
        "</Relationships>",
        '<Relationship Id="rIdStrings" Target="sharedStrings.xml" Type="http://schemas.openxmlformats.org/'
        'officeDocument/2006/relationships/sharedStrings"/></Relationships>')
    parts["xl/_rels/workbook.xml.rels"] = rels.encode("utf-8")
    types = parts["[Content_Types].xml"].decode("utf-8")
    types = types.replace(
        "</Types>",
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-'
        'officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    parts["[Content_Types].xml"] = types.encode("utf-8")
    sheet = parts["xl/worksheets/sheet1.xml"].decode("utf-8")
    sheet = re.sub(r'<c r="B1" t="inlineStr"><is>.*?</is></c>', '<c r="B1" t="s"><v>0</v></c>', sheet)
    sheet = re.sub(r'<c r="C1" t="inlineStr"><is>.*?</is></c>', '<c r="C1" t="s"><v>1</v></c>', sheet)
    sheet = sheet.replace("<f>A2*2</f><v></v>", "<f>A2*2</f><v>5</v>")
    sheet = sheet.replace('<c r="D4"><f>CONCATENATE("a","b")</f><v></v>',
                          '<c r="D4" t="str"><f>CONCATENATE("a","b")</f><v>ab</v>')
    assert "<v>5</v>" in sheet and "<v>ab</v>" in sheet and 't="s"><v>1</v>' in sheet
    parts["xl/worksheets/sheet1.xml"] = sheet.encode("utf-8")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


def long_texts(path):
    words = ["Частота, Гц", "a & b", "<tag>", '"quoted"', "\U0001F600", "tab\there", "line\nbreak", "plain"]
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "long"
    written = {}
    for r in range(1, 151):
        length = 4100 + (r * 613) % 4000
        text = ""
        k = r
        while len(text) < length:
            text += words[k % len(words)] + " "
            k += 1
        values = [("s", text[:length]), ("n", r + 0.25), ("b", r % 2 == 0),
                  ("d", datetime.date(2024, 1, 1) + datetime.timedelta(days=r)), ("e", "#N/A")]
        for column, (kind, value) in enumerate(values, start=1):
            cell = ws.cell(row=r, column=column, value=value)
            written[cell.coordinate] = [kind, plain(value)]
    wb.save(path)
    print(json.dumps(written, ensure_ascii=False))


def plain(value):
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return value.isoformat()
    return value


def dump(path):
    wb = openpyxl.load_workbook(path)
    out = {"active": wb.sheetnames.index(wb.active.title), "sheets": []}
    for ws in wb.worksheets:
        cells = {}
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is not None:
                    cells[cell.coordinate] = [cell.data_type, plain(cell.value)]
        out["sheets"].append({"name": ws.title, "state": ws.sheet_state, "cells": cells})
    print(json.dumps(out, ensure_ascii=False))


if __name__ == "__main__":
    {"make": make, "dump": dump, "long": long_texts}[sys.argv[1]](sys.argv[2])
