#!/usr/bin/env python3
"""Checks the translation packs: every LoadText(<id>) in the code has an English text, every
pack is well-formed (LangID line first, "<id>\t<text>" lines sorted by id, no duplicates)."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
packs = root / "resources" / "translations"
source_dirs = [p for p in root.iterdir() if p.is_dir() and p.name not in
               {"build", "tests", "resources", "cmake", "bench", ".git", ".ci"} and not p.name.startswith("build")]

errors = []

def read_pack(path):
    ids = {}
    lines = path.read_text(encoding="utf-8").splitlines()
    if not lines or not re.fullmatch(r"LangID=\d+", lines[0]):
        errors.append(f"{path.name}: first line must be LangID=<number>")
        return ids
    last = -1
    for n, line in enumerate(lines[1:], start=2):
        if not line or line.startswith("#"):
            continue
        m = re.fullmatch(r"(\d+)\t(.*)", line)
        if not m:
            errors.append(f"{path.name}:{n}: not '<id><TAB><text>'")
            continue
        i = int(m.group(1))
        if i in ids:
            errors.append(f"{path.name}:{n}: id {i} twice")
        if i < last:
            errors.append(f"{path.name}:{n}: id {i} out of order")
        last = max(last, i)
        ids[i] = m.group(2)
    return ids

english_path = packs / "lang_1033.txt"
if not english_path.exists():
    errors.append("no English pack lang_1033.txt")
    english = {}
else:
    english = read_pack(english_path)
for pack in sorted(packs.glob("lang_*.txt")):
    if pack != english_path:
        read_pack(pack)

pattern = re.compile(r"\bLoadText\(\s*(\d+)\s*[,)]")
for d in source_dirs:
    for f in d.rglob("*"):
        if f.suffix not in {".cpp", ".h"}:
            continue
        for n, line in enumerate(f.read_text(encoding="utf-8", errors="replace").splitlines(), start=1):
            for m in pattern.finditer(line):
                if int(m.group(1)) not in english:
                    errors.append(f"{f.relative_to(root)}:{n}: text {m.group(1)} is not in the English pack")

for e in errors:
    print(e)
print(f"{len(english)} English texts checked")
sys.exit(1 if errors else 0)
