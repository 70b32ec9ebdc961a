"""Times openpyxl's read-only mode over the benchmark workbook, for comparison with bench_sheet_reader.

Usage: python3 openpyxl_read_only.py [path]   (default: the file bench_sheet_reader leaves in the temp folder)
"""
import os
import sys
import tempfile
import time

import openpyxl


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(tempfile.gettempdir(),
                                                              "fzm_xq_sheet_reader_bench.xlsx")
    best = None
    cells = 0
    for _ in range(3):
        start = time.perf_counter()
        wb = openpyxl.load_workbook(path, read_only=True)
        ws = wb.worksheets[0]
        cells = 0
        for row in ws.iter_rows(values_only=True):
            for value in row:
                if value is not None:
                    cells += 1
        wb.close()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"openpyxl read-only: {cells} cells in {best:.3f} s, {cells / best:,.0f} cells/s")


if __name__ == "__main__":
    main()
