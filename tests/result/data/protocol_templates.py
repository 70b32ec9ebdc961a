"""Protocol templates for the result tests, made with openpyxl, and checks of the protocols written from them.

impact PATH [options]  a single-sheet impact template with a scatter chart of S against A
    --name NAME          the sheet's name (default Protokol)
    --sheets N           N worksheets (the impact template has one)
    --chart KIND         scatter (default), bar, or none
    --series N           series of the scatter chart (default 3)
    --no-print-area      no print area defined
    --no-calc            no calcPr in the workbook
    --hidden-parts       add xl/worksheets/fzm_impact_rows.xml to the package (a protocol exported before)
    --broken-chart       the chart part cut short, so it is no longer XML
    --no-styles          no styled cells F9, E10 and G10
    --workbook KIND      saved as another kind of workbook and renamed .xlsx: macro (with a tiny
                         vbaProject.bin) or template
    --axes HOW           the scatter chart's axes: excel (default: X at the bottom), openpyxl (both at the
                         left, as openpyxl writes them), reversed (as openpyxl, the Y axis listed first)
    --doctype PART       a document type declaration in that part
    --empty-rows N       N empty rows on the sheet after its last
    --entries N          tiny parts added until the package holds N entries
    --tag-attributes N   N attributes on the sheet's sheetData, one tag of many
xlsm PATH [options]    a macro-enabled template with a sheet "data" and a tiny vbaProject.bin
    --form               add the comparison form sheet "Протокол HKR"
    --sheet NAME         add a further worksheet of that name
    --result-part        the package already holds xl/worksheets/fzm_result1.xml
    --no-calc            no calcPr in the workbook
    --formula REF        a template formula in that cell of the data sheet
    --merge RANGE        a merged range on the data sheet
    --cover-formulas     formulas on the cover sheet with the results an office program stores: A2 (text)
                         and A3 (number) refer to the data sheet, A4 links another workbook
    --shared-strings     the data sheet's texts (A20 and B20) as shared strings
    --empty-rows N       N empty rows on the data sheet after its footer
    --date-format RANGE  empty cells of the data sheet in that range under a date format, as cells keep it
                         when dates typed into them are deleted
    --name-twice NAME    a further worksheet, and the data sheet and it both named NAME (openpyxl itself
                         would not name two sheets alike)
    --entries N          tiny parts added until the package holds N entries
    --tag-attributes N   N attributes on the data sheet's sheetData, one tag of many
badzip PATH KIND       a package with one bad entry: symlink, duplicate, short, checksum, huge
damage PATH KIND ENTRY the package at PATH stored anew with ENTRY damaged: short or checksum
dump PATH              JSON: per sheet its name, state and values (character codes decoded), plus chart
                       and drawing facts
check PATH             JSON: problems of the package (missing parts, broken XML, duplicate ids)
"""
import json
import re
import struct
import sys
import xml.dom.minidom
import zipfile

import openpyxl
import openpyxl.reader.excel
from openpyxl.cell.text import Text
from openpyxl.chart import BarChart, Reference, ScatterChart, Series
from openpyxl.drawing.spreadsheet_drawing import AnchorMarker, TwoCellAnchor
from openpyxl.styles import Font
from openpyxl.utils.escape import unescape
from openpyxl.worksheet import _reader as sheet_reader
from openpyxl.xml.functions import iterparse

VBA_BYTES = bytes(range(0, 256, 7)) + b"\x00fake vba project\xff"
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def options(argv):
    out = {}
    i = 0
    while i < len(argv):
        key = argv[i].lstrip("-").replace("-", "_")
        if i + 1 < len(argv) and not argv[i + 1].startswith("--"):
            out[key] = argv[i + 1]
            i += 2
        else:
            out[key] = True
            i += 1
    return out


def read_parts(path):
    with zipfile.ZipFile(path) as z:
        return {info.filename: z.read(info.filename) for info in z.infolist()}


def write_parts(path, parts):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


def patch(parts, name, old, new):
    text = parts[name].decode("utf-8")
    assert old in text, (name, old)
    parts[name] = text.replace(old, new, 1).encode("utf-8")


def pad_entries(parts, count):
    """Tiny parts of a name no workbook uses, until the package holds count entries."""
    n = 1
    while len(parts) < count:
        parts["customXml/fill%d.xml" % n] = b"<x/>"
        n += 1


def add_doctype(parts, name):
    text = parts[name].decode("utf-8")
    end = text.index("?>") + 2 if text.startswith("<?xml") else 0
    parts[name] = (text[:end] + "<!DOCTYPE x>" + text[end:]).encode("utf-8")


def add_empty_rows(parts, name, first, count):
    """Rows of nothing: a small package whose sheet unpacks to a huge tree."""
    rows = "".join('<row r="%d"/>' % r for r in range(first, first + count))
    patch(parts, name, "</sheetData>", rows + "</sheetData>")


def widen_sheet_data(parts, name, count):
    """count attributes on the sheet's sheetData."""
    attributes = "".join(' a%d=""' % i for i in range(int(count)))
    text = parts[name].decode("utf-8")
    text, n = re.subn(r"<sheetData(?=[ >/])", lambda m: "<sheetData" + attributes, text, count=1)
    assert n == 1
    parts[name] = text.encode("utf-8")


def drop_calc(parts):
    text = parts["xl/workbook.xml"].decode("utf-8")
    text, n = re.subn(r"<calcPr[^>]*/>", "", text)
    assert n == 1
    parts["xl/workbook.xml"] = text.encode("utf-8")


def impact(path, opts):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = opts.get("name", "Protokol")
    ws["A1"] = "Модель"
    ws.merge_cells("A1:C1")
    ws["D1"] = "=1+1"
    if not opts.get("no_styles"):
        ws["F9"] = "S"
        ws["F9"].font = Font(bold=True)
        ws["E10"] = 1.5
        ws["E10"].number_format = "0.000"
        ws["G10"] = 0.01
        ws["G10"].number_format = "0.00%"
    ws["A30"] = "Подпись"
    for row in range(10, 13):
        ws.cell(row=row, column=5, value=row * 10.0)
        ws.cell(row=row, column=6, value=row * 0.1)
    kind = opts.get("chart", "scatter")
    if kind == "scatter":
        chart = ScatterChart()
        chart.title = "   "  # a title of blanks alone must come through unchanged
        for n in range(int(opts.get("series", 3))):
            values = Reference(ws, min_col=6, min_row=10, max_row=12)
            x = Reference(ws, min_col=5, min_row=10, max_row=12)
            series = Series(values, x, title="Серия %d" % (n + 1))
            chart.series.append(series)
        chart.x_axis.title = "x"
        chart.y_axis.title = "y"
        chart.x_axis.scaling.min = 0
        chart.x_axis.scaling.max = 500
        chart.y_axis.scaling.min = 0
        chart.y_axis.scaling.max = 5
    elif kind == "bar":
        chart = BarChart()
        chart.add_data(Reference(ws, min_col=6, min_row=10, max_row=12))
    if kind != "none":
        chart.anchor = TwoCellAnchor(_from=AnchorMarker(col=0, row=13), to=AnchorMarker(col=8, row=28))
        ws.add_chart(chart)
    for n in range(1, int(opts.get("sheets", 1))):
        wb.create_sheet("Лист%d" % (n + 1))["A1"] = n
    if not opts.get("no_print_area"):
        ws.print_area = "A1:V40"
    wb.save(path)
    parts = read_parts(path)
    axes = opts.get("axes", "excel")
    if kind == "scatter" and axes == "excel":
        # The horizontal axis sits at the bottom, as Excel places it.
        patch(parts, "xl/charts/chart1.xml", '<axPos val="l"/>', '<axPos val="b"/>')
    if kind == "scatter" and axes == "reversed":
        chart_xml = parts["xl/charts/chart1.xml"].decode("utf-8")
        x_axis, y_axis = re.findall(r"<valAx>.*?</valAx>", chart_xml)
        assert '<axId val="10"/>' in x_axis and '<axId val="20"/>' in y_axis
        chart_xml = chart_xml.replace(x_axis + y_axis, y_axis + x_axis)
        parts["xl/charts/chart1.xml"] = chart_xml.encode("utf-8")
    if opts.get("no_calc"):
        drop_calc(parts)
    if opts.get("broken_chart"):
        parts["xl/charts/chart1.xml"] = parts["xl/charts/chart1.xml"][:-20]
    if opts.get("workbook") == "macro":
        add_vba_project(parts)
    elif opts.get("workbook") == "template":
        patch(parts, "[Content_Types].xml", "spreadsheetml.sheet.main+xml", "spreadsheetml.template.main+xml")
    if opts.get("hidden_parts"):
        parts["xl/worksheets/fzm_impact_rows.xml"] = b'<worksheet xmlns="%s"><sheetData/></worksheet>' % MAIN.encode()
    if opts.get("doctype"):
        add_doctype(parts, opts["doctype"])
    if opts.get("empty_rows"):
        add_empty_rows(parts, "xl/worksheets/sheet1.xml", 41, int(opts["empty_rows"]))
    if opts.get("entries"):
        pad_entries(parts, int(opts["entries"]))
    if opts.get("tag_attributes"):
        widen_sheet_data(parts, "xl/worksheets/sheet1.xml", opts["tag_attributes"])
    write_parts(path, parts)


def xlsm(path, opts):
    wb = openpyxl.Workbook()
    cover = wb.active
    cover.title = "Титул"
    cover["A1"] = "Протокол"
    if opts.get("cover_formulas"):
        cover["A2"] = "=data!B2"
        cover["A3"] = "=data!C10*2"
        cover["A4"] = "=[1]Sheet1!A1"
    data = wb.create_sheet("data")
    data["A20"] = "footer"
    if opts.get("formula"):
        data[opts["formula"]] = "=1+2"
    if opts.get("merge"):
        data.merge_cells(opts["merge"])
    if opts.get("date_format"):
        for row in data[opts["date_format"]]:
            for cell in row:
                cell.number_format = "DD.MM.YYYY"
    if opts.get("form"):
        form = wb.create_sheet("Протокол HKR")
        form["A8"] = "Номер измерения"
    if opts.get("sheet"):
        wb.create_sheet(opts["sheet"])
    if opts.get("name_twice"):
        wb.create_sheet("twice")
    wb.save(path)
    parts = read_parts(path)
    if opts.get("name_twice"):
        patch(parts, "xl/workbook.xml", 'name="data"', 'name="%s"' % opts["name_twice"])
        patch(parts, "xl/workbook.xml", 'name="twice"', 'name="%s"' % opts["name_twice"])
    # A cell of blanks written inline must come through the rewrite of the data sheet.
    sheet2 = parts["xl/worksheets/sheet2.xml"].decode("utf-8")
    sheet2 = sheet2.replace(
        '<c r="A20" t="inlineStr"><is><t>footer</t></is></c>',
        '<c r="A20" t="inlineStr"><is><t>footer</t></is></c>'
        '<c r="B20" t="inlineStr"><is><t xml:space="preserve">   </t></is></c>')
    assert 'r="B20"' in sheet2, sheet2
    if opts.get("empty_rows"):
        # Rows of nothing after the footer: a small package whose data sheet unpacks to a huge tree.
        rows = "".join('<row r="%d"/>' % r for r in range(21, 21 + int(opts["empty_rows"])))
        sheet2 = sheet2.replace("</sheetData>", rows + "</sheetData>", 1)
    parts["xl/worksheets/sheet2.xml"] = sheet2.encode("utf-8")
    if opts.get("tag_attributes"):
        widen_sheet_data(parts, "xl/worksheets/sheet2.xml", opts["tag_attributes"])
    if opts.get("cover_formulas"):
        for cell, kind, formula, result in (("A2", ' t="str"', "data!B2", "образец"),
                                            ("A3", "", "data!C10*2", "0"), ("A4", "", "[1]Sheet1!A1", "5")):
            patch(parts, "xl/worksheets/sheet1.xml", '<c r="%s"><f>%s</f><v></v></c>' % (cell, formula),
                  '<c r="%s"%s><f>%s</f><v>%s</v></c>' % (cell, kind, formula, result))
    add_vba_project(parts)
    if opts.get("shared_strings"):
        share_strings(parts, "xl/worksheets/sheet2.xml")
    if opts.get("result_part"):
        parts["xl/worksheets/fzm_result1.xml"] = b'<worksheet xmlns="%s"><sheetData/></worksheet>' % MAIN.encode()
    if opts.get("no_calc"):
        drop_calc(parts)
    if opts.get("entries"):
        pad_entries(parts, int(opts["entries"]))
    write_parts(path, parts)


def add_vba_project(parts):
    """The macros of a macro-enabled workbook, and the workbook's content type that goes with them."""
    parts["xl/vbaProject.bin"] = VBA_BYTES
    patch(parts, "xl/_rels/workbook.xml.rels", "</Relationships>",
          '<Relationship Id="rIdVba" Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" '
          'Target="vbaProject.bin"/></Relationships>')
    patch(parts, "[Content_Types].xml", "</Types>",
          '<Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/></Types>')
    patch(parts, "[Content_Types].xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
          "application/vnd.ms-excel.sheet.macroEnabled.main+xml")


def share_strings(parts, sheet):
    """The sheet's inline texts become shared strings of a new shared strings part."""
    strings = []

    def share(match):
        strings.append(match.group(2))
        return '<c r="%s" t="s"><v>%d</v></c>' % (match.group(1), len(strings) - 1)

    text = parts[sheet].decode("utf-8")
    text = re.sub(r'<c r="([A-Z]+[0-9]+)" t="inlineStr"><is>(<t[^>]*>[^<]*</t>)</is></c>', share, text)
    assert strings, text
    parts[sheet] = text.encode("utf-8")
    parts["xl/sharedStrings.xml"] = ('<sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>' % (
        MAIN, len(strings), len(strings), "".join("<si>%s</si>" % t for t in strings))).encode("utf-8")
    patch(parts, "xl/_rels/workbook.xml.rels", "</Relationships>",
          '<Relationship Id="rIdShared" Type="%s/sharedStrings" Target="sharedStrings.xml"/></Relationships>'
          % RELS)
    patch(parts, "[Content_Types].xml", "</Types>",
          '<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
          'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')


def corrupt(raw, name, data, kind):
    """Damages the stored entry name, whose bytes are data, in the package bytes raw."""
    central = [m.start() for m in re.finditer(b"PK\x01\x02", raw)]
    for start in central:
        name_len = struct.unpack_from("<H", raw, start + 28)[0]
        if bytes(raw[start + 46:start + 46 + name_len]) != name:
            continue
        if kind == "short":
            struct.pack_into("<I", raw, start + 24, len(data) + 10)
        elif kind == "huge":
            struct.pack_into("<I", raw, start + 24, 300 * 1024 * 1024)
        else:
            offset = raw.find(data)
            raw[offset + 1] ^= 0x20  # same length, other bytes: only the checksum tells
        return
    raise SystemExit("no entry " + name.decode())


def damage(path, kind, entry):
    parts = read_parts(path)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for name, data in parts.items():
            z.writestr(name, data)
    raw = bytearray(open(path, "rb").read())
    corrupt(raw, entry.encode("utf-8"), parts[entry], kind)
    open(path, "wb").write(bytes(raw))


def badzip(kind, path):
    good = b'<worksheet xmlns="%s"><sheetData/></worksheet>' % MAIN.encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("[Content_Types].xml", b"<Types/>")
        if kind == "symlink":
            info = zipfile.ZipInfo("xl/link.xml")
            info.create_system = 3
            info.external_attr = (0o120777 << 16)
            z.writestr(info, b"../../etc/passwd")
        elif kind == "duplicate":
            import warnings
            warnings.simplefilter("ignore")
            z.writestr("xl/sheet.xml", good)
            z.writestr("xl/sheet.xml", good)
        else:
            z.writestr("xl/sheet.xml", good)
    if kind in ("short", "checksum", "huge"):
        raw = bytearray(open(path, "rb").read())
        corrupt(raw, b"xl/sheet.xml", good, kind)
        open(path, "wb").write(bytes(raw))


def read_string_table(xml_source):
    """The shared strings with their character codes decoded."""
    strings = []
    for _, node in iterparse(xml_source):
        if node.tag == "{%s}si" % MAIN:
            strings.append(unescape(Text.from_tree(node).content))
            node.clear()
    return strings


_parse_cell = sheet_reader.WorkSheetParser.parse_cell


def parse_cell(self, element):
    """A cell as openpyxl reads it, an inline text with its character codes decoded."""
    cell = _parse_cell(self, element)
    if element.get("t") == "inlineStr":
        child = element.find(sheet_reader.INLINE_STRING)
        if child is not None:
            cell["value"] = unescape(Text.from_tree(child).content)
    return cell


def axis_title(axis):
    title = axis.title
    if title is None or title.tx is None or title.tx.rich is None:
        return None
    return "".join(run.t for paragraph in title.tx.rich.p for run in (paragraph.r or []))


def dump(path):
    # openpyxl 3.0 hands cell texts over with their _xHHHH_ character codes as they stand (and of a shared
    # string's _x005F_ only drops x005F_); spreadsheet programs decode them, and so does the dump.
    openpyxl.reader.excel.read_string_table = read_string_table
    sheet_reader.WorkSheetParser.parse_cell = parse_cell
    wb = openpyxl.load_workbook(path)
    out = {"sheets": []}
    for ws in wb.worksheets:
        cells = {}
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is not None:
                    cells[cell.coordinate] = cell.value
        # openpyxl tells a scatter chart's axes apart as the chart lists them: X first, then Y.
        axes = [{"x": axis_title(chart.x_axis), "y": axis_title(chart.y_axis)} for chart in ws._charts]
        out["sheets"].append({"name": ws.title, "state": ws.sheet_state, "cells": cells,
                              "print_area": ",".join(ws.print_area or []), "chart_axes": axes})
    parts = read_parts(path)
    charts = {}
    for name, data in parts.items():
        if re.match(r"^xl/charts/chart\d+\.xml$", name):
            text = data.decode("utf-8")
            charts[name] = {
                "series": text.count("<c:ser>") + text.count("<ser>"),
                "formulas": re.findall(r"<(?:c:)?f>([^<]*)</(?:c:)?f>", text),
                "caches": re.findall(r"<(?:c:)?ptCount val=\"(\d+)\"", text),
                "texts": re.findall(r"<a:t(?: [^>]*)?>([^<]*)</a:t>", text),
                "values": re.findall(r"<(?:c:)?v>([^<]*)</(?:c:)?v>", text),
                "limits": len(re.findall(r"<(?:c:)?(?:min|max) ", text)),
            }
        if re.match(r"^xl/drawings/drawing\d+\.xml$", name):
            text = data.decode("utf-8")
            charts[name] = {"rows": re.findall(r"<(?:xdr:)?row>(\d+)</(?:xdr:)?row>", text)}
    out["parts"] = charts
    out["names"] = sorted(parts)
    workbook = parts["xl/workbook.xml"].decode("utf-8")
    out["calc"] = re.findall(r"<calcPr[^>]*>", workbook)
    out["print_areas"] = [text for attributes, text in re.findall(r"<definedName([^>]*)>([^<]*)</definedName>", workbook)
                          if 'name="_xlnm.Print_Area"' in attributes]
    print(json.dumps(out, ensure_ascii=False, default=str))


def check(path):
    problems = []
    parts = read_parts(path)
    with zipfile.ZipFile(path) as z:
        names = [i.filename for i in z.infolist()]
    if len(names) != len(set(names)):
        problems.append("duplicate entries")
    docs = {}
    for name, data in parts.items():
        if name.endswith(".xml") or name.endswith(".rels"):
            try:
                docs[name] = xml.dom.minidom.parseString(data)
            except Exception as error:  # noqa: BLE001 - reported, not raised
                problems.append("not well-formed: %s (%s)" % (name, error))
    types = docs.get("[Content_Types].xml")
    defaults = set()
    if types is None:
        problems.append("no content types")
    else:
        for o in types.getElementsByTagName("Override"):
            part = o.getAttribute("PartName").lstrip("/")
            if part not in parts:
                problems.append("content type of a missing part: " + part)
        for d in types.getElementsByTagName("Default"):
            defaults.add(d.getAttribute("Extension").lower())
        overridden = {o.getAttribute("PartName").lstrip("/") for o in types.getElementsByTagName("Override")}
        for name in parts:
            ext = name.rsplit(".", 1)[-1].lower()
            if name not in overridden and ext not in defaults:
                problems.append("part without a content type: " + name)
    for name, doc in docs.items():
        if not name.endswith(".rels"):
            continue
        base = name.replace("_rels/", "").rsplit(".rels", 1)[0]
        folder = base.rsplit("/", 1)[0] + "/" if "/" in base else ""
        ids = []
        for rel in doc.getElementsByTagName("Relationship"):
            ids.append(rel.getAttribute("Id"))
            if rel.getAttribute("TargetMode") == "External":
                continue
            target = rel.getAttribute("Target")
            full = target.lstrip("/") if target.startswith("/") else folder + target
            stack = []
            for piece in full.split("/"):
                if piece == "..":
                    stack.pop()
                elif piece and piece != ".":
                    stack.append(piece)
            full = "/".join(stack)
            if full not in parts:
                problems.append("relationship to a missing part: %s -> %s" % (name, full))
        if len(ids) != len(set(ids)):
            problems.append("duplicate relationship ids in " + name)
    workbook = docs.get("xl/workbook.xml")
    if workbook is not None:
        sheets = workbook.getElementsByTagName("sheet")
        ids = [s.getAttribute("sheetId") for s in sheets]
        names = [s.getAttribute("name").lower() for s in sheets]
        if len(ids) != len(set(ids)):
            problems.append("duplicate sheet ids")
        if len(names) != len(set(names)):
            problems.append("duplicate sheet names")
    print(json.dumps(problems, ensure_ascii=False))


def main():
    command = sys.argv[1]
    if command == "impact":
        impact(sys.argv[2], options(sys.argv[3:]))
    elif command == "xlsm":
        xlsm(sys.argv[2], options(sys.argv[3:]))
    elif command == "badzip":
        badzip(sys.argv[3], sys.argv[2])
    elif command == "damage":
        damage(sys.argv[2], sys.argv[3], sys.argv[4])
    elif command == "dump":
        dump(sys.argv[2])
    elif command == "check":
        check(sys.argv[2])
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
