"""Reads a sample workbook of xlsx_sample back and checks its sheet, rows and cell types.

usage: xlsx_readback.py <workbook> messages|users|empty
"""
import sys

import openpyxl

AVATAR = "http://127.0.0.1:18080/g?b=qq&nk={}&s=100"

EXPECTED = {
    "messages": [
        ["Type", "Username", "Avatar URL", "Time", "Content", "Images", "Comment"],
        ["Message", "小明", AVATAR.format("10001"), "2024-03-05 21:07:09.000005", "=1+1",
         "http://127.0.0.1/p.jpg?a=1&b=2", "好！😀"],
        ["Message", None, None, "None", "00123", "no-scheme.jpg", None],
        ["Message", None, AVATAR.format("20002"), "2023-01-02 03:04:05", "x" * 32767, None, None],
        ["Message", "小明", AVATAR.format("10001"), "2022-12-31 23:59:59",
         "a\ufffdb <&> \"q\"\nline", None, None],
    ],
    "users": [
        ["Type", "Username", "QQ", "Avatar URL"],
        ["User", "小明", "10001", AVATAR.format("10001")],
        ["User", "=SUM(A1)", "00123", AVATAR.format("00123")],
        ["User", None, "20002", AVATAR.format("20002")],
    ],
    "empty": [],
}


def main():
    path, kind = sys.argv[1], sys.argv[2]
    book = openpyxl.load_workbook(path)
    assert book.sheetnames == ["Sheet1"], book.sheetnames
    sheet = book["Sheet1"]
    expected = EXPECTED[kind]
    rows = [[cell for cell in row] for row in sheet.iter_rows()]
    if not expected:
        assert sheet.max_row == 1 and sheet.max_column == 1 and sheet["A1"].value is None, rows
        return
    assert len(rows) == len(expected), (len(rows), len(expected))
    for row_number, (row, wanted) in enumerate(zip(rows, expected), start=1):
        values = [cell.value for cell in row]
        assert values == wanted, (row_number, values, wanted)
        for cell in row:
            if cell.value is not None:
                assert cell.data_type == "s", (cell.coordinate, cell.data_type, cell.value)
    print(f"{path}: {len(rows)} rows as text")


if __name__ == "__main__":
    main()
