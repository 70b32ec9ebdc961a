"""Streams the first sheet of a workbook with openpyxl's read-only mode, counting its cells.

Usage: python3 openpyxl_read_only.py PATH

bench_sheet_reader runs this once per measured process, beside its own reader, so both are timed the
same way: the whole process, from start to the last cell.
"""
import sys

import openpyxl


def main():
    wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
    ws = wb.worksheets[0]
    cells = 0
    for row in ws.iter_rows(values_only=True):
        for value in row:
            if value is not None:
                cells += 1
    wb.close()
    print(cells)


if __name__ == "__main__":
    main()
