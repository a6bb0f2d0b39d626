"""The yardstick of the Excel report benchmark: python3-openpyxl writes the
cells of the messages sheet (read from JSON Lines, one array per row) in its
write-only mode, its fastest. Prints the CPU seconds of the write.
Usage: excel_openpyxl.py ROWS OUT"""
import json
import sys
import time

import openpyxl

source, target = sys.argv[1:3]
with open(source, encoding="utf-8") as f:
    rows = [json.loads(line) for line in f]

start = time.process_time()
book = openpyxl.Workbook(write_only=True)
sheet = book.create_sheet("Mesajlar")
sheet.append(["Sohbet ID", "Sohbet Başlığı", "Sıra", "Rol", "Zaman", "Model", "Araç Adı", "İçerik"])
for row in rows:
    sheet.append(row)
book.save(target)
print(time.process_time() - start)
