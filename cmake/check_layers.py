#!/usr/bin/env python3
"""Dependencies point one way: platform <- core <- stores <- ui <- views <- shell.

Reads the include lines of every source under the layered folders and fails on any that
points up the stack (platform including core, core including a store, ui including a view or
the shell, ...). Includes of the same layer and of folders outside the stack are fine. ui/ is
what every view builds on, so it includes no store either (nor pagekeep/): what it shows of a
store comes through interfaces that the domains' views fill.

    check_layers.py <source dir>     check the tree
    check_layers.py --self-test      check the checker on a small tree of its own
"""
import os
import re
import sys
import tempfile

# Longest prefix first, so "watch/views/" is a view and "watch/" a store.
LAYERS = [
    ("watch/views/", 4), ("search/views/", 4), ("library/views/", 4),
    ("sync/views/", 4), ("newsviews/", 4), ("podcastviews/", 4),
    ("platform/", 0), ("core/", 1),
    ("news/", 2), ("watch/", 2), ("search/", 2), ("library/", 2), ("podcast/", 2), ("sync/", 2),
    ("ui/", 3), ("shell/", 5),
]
NAMES = {0: "platform", 1: "core", 2: "store", 3: "ui", 4: "view", 5: "shell"}
# Folders that a layer may not include although they stand below it.
BARRED = {3: ("news/", "watch/", "search/", "library/", "podcast/", "pagekeep/", "sync/")}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c")


def layer_of(path):
    for prefix, rank in LAYERS:
        if path.startswith(prefix):
            return rank
    return None


def violations(root):
    found = []
    for prefix, rank in LAYERS:
        top = os.path.join(root, prefix)
        if not os.path.isdir(top):
            continue
        for folder, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                full = os.path.join(folder, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                if layer_of(rel) != rank:
                    continue  # walked from a shorter prefix (watch/ holds watch/views/)
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        other = layer_of(target)
                        if other is not None and other > rank:
                            found.append(f"{rel}:{number}: {NAMES[rank]} includes {NAMES[other]} ({m.group(1)})")
                        elif target.startswith(BARRED.get(rank, ())):
                            found.append(f"{rel}:{number}: {NAMES[rank]} includes a store ({m.group(1)})")
    return found


def self_test():
    cases = [  # (file, include, forbidden)
        ("platform/a.cpp", "core/x.h", True),
        ("platform/a.cpp", "news/x.h", True),
        ("core/a.cpp", "ui/x.h", True),
        ("core/a.cpp", "watch/x.h", True),
        ("core/a.cpp", "newsviews/x.h", True),
        ("core/a.cpp", "shell/x.h", True),
        ("sync/a.cpp", "ui/x.h", True),
        ("library/a.cpp", "library/views/x.h", True),
        ("podcast/a.cpp", "shell/frames/x.h", True),
        ("ui/a.cpp", "search/views/x.h", True),
        ("ui/a.cpp", "shell/x.h", True),
        ("watch/views/a.cpp", "shell/x.h", True),
        ("newsviews/a.cpp", "shell/firstrun/x.h", True),
        ("core/a.cpp", "platform/x.h", False),
        ("news/a.cpp", "watch/x.h", False),
        ("ui/a.cpp", "news/x.h", True),
        ("ui/a.cpp", "watch/x.h", True),
        ("ui/a.cpp", "pagekeep/x.h", True),
        ("ui/a.cpp", "sync/x.h", True),
        ("ui/a.cpp", "core/x.h", False),
        ("ui/a.cpp", "ui/x.h", False),
        ("newsviews/a.cpp", "news/x.h", False),
        ("news/a.cpp", "newsviews/x.h", True),
        ("podcast/a.cpp", "podcastviews/x.h", True),
        ("watch/views/a.cpp", "watch/x.h", False),
        ("watch/views/a.cpp", "newsviews/x.h", False),
        ("shell/frames/a.cpp", "library/views/x.h", False),
        ("core/a.cpp", "addrlib/x.h", False),
        ("core/a.cpp", "zemtu_build_info.h", False),
    ]
    failures = 0
    for file, include, forbidden in cases:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, os.path.dirname(file)))
            with open(os.path.join(root, file), "w") as f:
                f.write(f'#include "{include}"\n#include <QString>\n')
            reported = bool(violations(root))
            if reported != forbidden:
                failures += 1
                print(f"self-test: {file} including {include}: reported {reported}, expected {forbidden}")
    return failures


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 1 if self_test() else 0
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = violations(argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
