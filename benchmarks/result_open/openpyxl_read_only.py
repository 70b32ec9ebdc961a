"""The peer of bench_result_open: loads a table the way the result dock does, into memory.

Usage:
  python3 openpyxl_read_only.py PATH    the first sheet of a workbook, openpyxl's read-only mode
  python3 openpyxl_read_only.py --xml PATH    a result file: its rows' ids and JSON values

bench_result_open runs this once per measured process beside its own reader, so both are timed the same
way: the whole process, from start to the last row held. Prints the number of rows held.
"""
import json
import sys
import xml.etree.ElementTree as ElementTree

import openpyxl


def workbook_rows(path):
    wb = openpyxl.load_workbook(path, read_only=True)
    ws = wb.worksheets[0]
    rows = [row for row in ws.iter_rows(values_only=True)]
    wb.close()
    return len(rows) - 1


def result_file_rows(path):
    rows = []
    for _, element in ElementTree.iterparse(path):
        if element.tag == "record":
            rows.append((float(element.get("id")), json.loads(element.text)))
            element.clear()
    return len(rows)


def main():
    if sys.argv[1] == "--xml":
        print(result_file_rows(sys.argv[2]))
    else:
        print(workbook_rows(sys.argv[1]))


if __name__ == "__main__":
    main()
