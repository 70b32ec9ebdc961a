"""The openpyxl peer of bench_protocol_export: fills a protocol template with the values the program writes.

Usage:
  python3 openpyxl_fill.py template PATH          the macro-enabled protocol template of the benchmark
  python3 openpyxl_fill.py impact N TEMPLATE OUT  the impact protocol of N impacts
  python3 openpyxl_fill.py table N TEMPLATE OUT   the template protocol of N result rows x 10 columns

bench_protocol_export runs the last two as whole processes beside its own export, so both are timed the
same way: opening the template, filling it, writing the file. The values are made by the same formulas as
the benchmark's result tables; the hidden sheets get the same number of rows and cells.
"""
import sys
import zipfile

import openpyxl

RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
VBA = bytes(range(0, 256, 3)) * 40

IMPACT_TITLES = ["№", "DUT 10%, мс", "Заряд, пКл", "A, g", "A, м/с²", "S", "δ", "REF 10%, мс",
                 "Прокладка, мм", "Давление, атм", "Импульс клапана, мс", "Строка конфигурации", "Повтор",
                 "Осциллограмма", "Материал прокладки", "Коэффициент REF, мВ/пКл", "Коэффициент DUT, мВ/пКл",
                 "Чувствительность REF, пКл/g", "Запуск", "Серия", "Сохранено, UTC", "Эмуляция"]
IMPACT_VALUES = [0, 11, 8, 6, 7, 9, 12, 10, 4, 3, 5, 1, 2, 15, 16, 17, 18, 19, 20, 21, 22, 23]
INFORMATION = ["AC-21", "7", "12", "X", "17.05.2024", "", "Иванов"]


def shot(n):
    """The 24 values of impact n, as bench_protocol_export makes them."""
    values = [n * 0.001 + i for i in range(24)]
    values[15] = "P307_%d.json" % n
    values[21] = 1
    return values


def table_row(n):
    """The 10 values of result row n, as bench_protocol_export makes them."""
    return [n] + [n * 0.001 + c for c in range(1, 9)] + ["точка %d" % n]


def metadata(sheet, columns, records):
    """Rows of the hidden metadata sheet, shaped as the program writes them."""
    rows = [["fzm-xq-result/1"], ["data_sheet", sheet], ["data_row", 2], ["data_column", 1],
            ["k_output_unit", ""], ["k_input_unit", ""], ["column_count", len(columns)],
            ["record_count", len(records)], ["units_xml", "<units/>"]]
    rows += [["column", c] for c in columns]
    rows += [["record", str(r), n] for r, n in records]
    rows += [["k_role", "dut"], ["value_units", "{}"]]
    return rows


def add_hidden(wb, name, rows):
    ws = wb.create_sheet(name)
    ws.sheet_state = "hidden"
    for row in rows:
        ws.append([str(v) if name == "_fzm_xq_result" else v for v in row])


def impact(n, template, out):
    wb = openpyxl.load_workbook(template)
    ws = wb.worksheets[0]
    for row in ws.iter_rows():
        for cell in row:
            if type(cell).__name__ != "MergedCell":
                cell.value = None
    info = INFORMATION
    header = {"A1": info[0], "D1": info[2], "A2": "№" + info[1], "A3": info[4], "A4": info[6],
              "A5": "Ось " + info[3], "A8": info[5], "A6": "Средняя S", "A7": "СКО S"}
    for ref, value in header.items():
        ws[ref] = value
    first = shot(1)
    ws["D6"] = first[13]
    ws["D7"] = first[14]
    for c, title in enumerate(IMPACT_TITLES, start=1):
        ws.cell(row=9, column=c, value=title)
    for i in range(n):
        values = shot(i + 1)
        for c, position in enumerate(IMPACT_VALUES, start=1):
            value = values[position]
            ws.cell(row=10 + i, column=c, value=value / 100 if c == 7 else value)
    columns = ["№ удара"] + ["c%d" % i for i in range(1, 24)]
    add_hidden(wb, "Результаты FZM", [columns] + [shot(i + 1) for i in range(n)])
    add_hidden(wb, "_fzm_xq_result", metadata("Результаты FZM", columns, [(i + 1, 24) for i in range(n)]))
    ws.print_area = "A1:V%d" % (9 + n + 24)
    wb.save(out)


def table(n, template, out):
    wb = openpyxl.load_workbook(template, keep_vba=True)
    ws = wb["data"]
    for i, text in enumerate(INFORMATION):
        ws.cell(row=2 + i, column=4, value=text)
    for j in range(n):
        for k, value in enumerate(table_row(j + 1)):
            ws.cell(row=12 + j, column=1 + k, value=value)
    columns = ["c%d" % c for c in range(1, 11)]
    add_hidden(wb, "_fzm_xq_result", metadata("data", columns, [(j + 1, 10) for j in range(n)]))
    wb.save(out)


def make_template(path):
    """A protocol form as operators draw one: merged title, label and value cells, a notes panel."""
    wb = openpyxl.Workbook()
    cover = wb.active
    cover.title = "Титул"
    cover["A1"] = "Протокол калибровки"
    cover.merge_cells("A1:H2")
    data = wb.create_sheet("data")
    data["A1"] = "Протокол"
    data.merge_cells("A1:J1")
    labels = ["Модель", "Заводской номер", "Номер измерения", "Ось", "Дата", "Комментарий", "Оператор"]
    for i, label in enumerate(labels):
        data.cell(row=2 + i, column=1, value=label)
        data.merge_cells(start_row=2 + i, start_column=1, end_row=2 + i, end_column=3)
        data.merge_cells(start_row=2 + i, start_column=4, end_row=2 + i, end_column=10)
    for c in range(1, 11):
        data.cell(row=11, column=c, value="c%d" % c)
    for r in range(1, 51, 2):
        data.cell(row=r, column=12, value="Примечание %d" % r)
        data.merge_cells(start_row=r, start_column=12, end_row=r + 1, end_column=15)
    data.print_area = "A1:J60"
    wb.save(path)
    with zipfile.ZipFile(path) as z:
        parts = {info.filename: z.read(info.filename) for info in z.infolist()}
    parts["xl/vbaProject.bin"] = VBA
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        b"</Relationships>", b'<Relationship Id="rIdVba" Type="http://schemas.microsoft.com/office/2006/'
        b'relationships/vbaProject" Target="vbaProject.bin"/></Relationships>')
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        b"</Types>", b'<Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/></Types>'
    ).replace(
        b"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
        b"application/vnd.ms-excel.sheet.macroEnabled.main+xml")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data_bytes in parts.items():
            z.writestr(name, data_bytes)


def main():
    if sys.argv[1] == "template":
        make_template(sys.argv[2])
    elif sys.argv[1] == "impact":
        impact(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "table":
        table(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    else:
        raise SystemExit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
