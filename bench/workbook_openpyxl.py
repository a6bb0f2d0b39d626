"""The yardstick of the workbook benchmark: python3-openpyxl reads every cell
of a workbook (read-only mode, its fastest) and writes the same cells to a
new workbook (write-only mode). Prints the CPU seconds of the read and of
the write. Usage: workbook_openpyxl.py IN OUT"""
import sys
import time

import openpyxl

source, target = sys.argv[1:3]

start = time.process_time()
book = openpyxl.load_workbook(source, read_only=True)
sheets = []
for sheet in book.worksheets:
    rows = [tuple(cell.value for cell in row) for row in sheet.iter_rows()]
    sheets.append((sheet.title, rows))
book.close()
read = time.process_time() - start

start = time.process_time()
out = openpyxl.Workbook(write_only=True)
for title, rows in sheets:
    sheet = out.create_sheet(title)
    for row in rows:
        sheet.append(row)
out.save(target)
write = time.process_time() - start

print(read, write)
