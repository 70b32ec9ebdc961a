"""Writes a workbook package as a fuzz seed of listed parts (see package_input.h): each part its name, a
line feed and its bytes, the parts apart by a zero byte. A part holding zero bytes itself (a binary part)
is listed without them. An optional first byte, given as a number, goes before the parts (the targets that
read a choice from it).

    python3 tests/fuzz/parts_seed.py BOOK.xlsx SEED [FIRST_BYTE]
"""
import sys
import zipfile


def main():
    book, seed = sys.argv[1], sys.argv[2]
    out = bytes([int(sys.argv[3])]) if len(sys.argv) > 3 else b""
    with zipfile.ZipFile(book) as package:
        parts = [name.encode() + b"\n" + package.read(name).replace(b"\0", b"")
                 for name in package.namelist() if not name.endswith("/")]
    with open(seed, "wb") as f:
        f.write(out + b"\0".join(parts))


if __name__ == "__main__":
    main()
