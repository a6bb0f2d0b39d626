"""The yardstick of the Excel report benchmark: python3-openpyxl writes the
cells of the report's two data sheets, the conversations and the messages
(read from JSON Lines, one array per row), in its write-only mode, its
fastest. Prints the CPU seconds of the write.
Usage: excel_openpyxl.py CONVERSATION_ROWS MESSAGE_ROWS OUT"""
import json
import sys
import time

import openpyxl


def rows_of(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


conversations, messages = rows_of(sys.argv[1]), rows_of(sys.argv[2])
target = sys.argv[3]

start = time.process_time()
book = openpyxl.Workbook(write_only=True)
sheet = book.create_sheet("Sohbetler")
sheet.append(["Sohbet ID", "Başlık", "Kaynak Araç", "Mesaj Sayısı", "Başlangıç", "Güncelleme",
              "Model", "Proje", "Kaynak Yol", "Önizleme"])
for row in conversations:
    sheet.append(row)
sheet = book.create_sheet("Mesajlar")
sheet.append(["Sohbet ID", "Sohbet Başlığı", "Sıra", "Rol", "Zaman", "Model", "Araç Adı", "İçerik"])
for row in messages:
    sheet.append(row)
book.save(target)
print(time.process_time() - start)
