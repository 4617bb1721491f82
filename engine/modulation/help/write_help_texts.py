"""Writes each help text of help_texts.txt as <id>.txt in UTF-16 LE with a BOM."""
import os
import sys


def main(source, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    with open(source, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            number, text = line.split("\t", 1)
            data = b"\xff\xfe" + text.encode("utf-16-le")
            path = os.path.join(out_dir, number + ".txt")
            temporary = path + ".tmp"
            with open(temporary, "wb") as out:
                out.write(data)
            os.replace(temporary, path)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
