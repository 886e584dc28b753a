#!/usr/bin/env python3
"""Checks the texts of the program.

- Every LoadText(<id>) in the code has an English text, and every pack is well-formed (LangID
  line first, "<id>\t<text>" lines sorted by id, no duplicates).
- No QString::arg call is chained onto another (.arg(a).arg(b)): the second call would also
  replace a "%1" that the first one put in from outside (a title, a query, a path). Several
  values go in one call (.arg(a, b)), numbers through QString::number.
- No text for people is written into the code: no tr("...") call, and no string literal with
  words in it handed to a caption, title, tooltip, placeholder, status tip, message box, menu or
  action (setText, setWindowTitle, addAction, QMessageBox::warning, new QLabel("...") ...). Such
  texts come from the pack by number (LoadText). Literals without letters ("%1 [%2]", "-->"), web
  addresses and the few names in CAPTION_ALLOWED are not for translation and pass.

    check_texts.py <source dir>     check the tree (the checker's own cases run first)
    check_texts.py --self-test      check the checker on cases of its own
"""
import pathlib
import re
import sys

SKIPPED_DIRS = {"build", "tests", "resources", "cmake", ".git", ".ci"}
ARG = re.compile(r"\.\s*arg\s*\(")

# Calls whose string arguments people read.
CAPTION_CALLS = re.compile(
    r"(?<!\w)(?:tr|translate"
    r"|setText|setWindowTitle|setToolTip|setStatusTip|setWhatsThis|setPlaceholderText|setTitle"
    r"|setLabelText|setTabText|setTabToolTip|setItemText|setItemToolTip|setHeaderLabel|setHeaderLabels"
    r"|setButtonText|setWindowIconText|setInformativeText|setDetailedText|setSpecialValueText"
    r"|setOkButtonText|setCancelButtonText|showMessage|addAction|addMenu|addTab|insertTab"
    r"|showBox|systemMessageBox|QMessageBox::(?:information|warning|critical|question|about)"
    # widgets made with their text, also as a named variable: QLabel label("...")
    r"|(?:QMessageBox|QAction|QMenu|QLabel|QPushButton|QCheckBox|QRadioButton|QGroupBox"
    r"|QCommandLinkButton|QDockWidget|QToolBar|QWidgetAction)(?:\s+\w+)?)\s*[({]")
# Wrappers that leave a literal what it is.
LITERAL_ARG = re.compile(
    r'(?:(?:QStringLiteral|QLatin1String|QLatin1StringView|QString|QStringView|QString::fromLatin1'
    r'|QString::fromUtf8|QString::fromLocal8Bit|QByteArrayLiteral)\s*\(\s*)*(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"')
# Texts that are not translated: search engines go by their own names, and "X" is the sign on
# the keyword dialog's remove button.
CAPTION_ALLOWED = {"Google", "bing", "Yahoo", "X"}
# Unit signs beside a number ("0  MB") stay as they are in every language.
UNITS = re.compile(r"\b(?:KB|MB|GB)\b")


# Where a comment or a literal may begin; the code between is copied as it stands.
LITERAL_OR_COMMENT = re.compile(r"//|/\*|[\"']")
RAW_OPENING = re.compile(r'"([^()\\\s]{0,16})\(')
NOT_NEWLINE = re.compile(r"[^\n]")


def blank_literals(text):
    """The text with comments and the insides of string and character literals blanked, lines kept."""
    out = []
    i, n = 0, len(text)

    def keep_lines(s):
        return NOT_NEWLINE.sub(" ", s)

    while i < n:
        found = LITERAL_OR_COMMENT.search(text, i)
        if not found:
            out.append(text[i:])
            break
        out.append(text[i:found.start()])
        i = found.start()
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(keep_lines(text[i:end]))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(keep_lines(text[i:end]))
            i = end
        elif c == '"' and i > 0 and text[i - 1] == "R" and (i < 2 or not (text[i - 2].isalnum() or text[i - 2] == "_")
                                                            or text[i - 3:i - 1] == "u8" or text[i - 2] in "LuU"):
            m = RAW_OPENING.match(text, i)
            if not m:
                out.append(c)
                i += 1
                continue
            close = ")" + m.group(1) + '"'
            end = text.find(close, m.end())
            end = n if end < 0 else end + len(close)
            out.append('"' + keep_lines(text[i + 1:end - 1]) + '"')
            i = end
        elif c == '"' or (c == "'" and not (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_"))):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            end = min(j + 1, n)
            out.append(c + keep_lines(text[i + 1:end - 1]) + (text[end - 1] if end - 1 > i else ""))
            i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def chained_arg_lines(text, code=None):
    """Line numbers of .arg( calls whose closing parenthesis is followed by another .arg(."""
    if code is None:
        code = blank_literals(text)
    lines = []
    for m in ARG.finditer(code):
        depth, j = 1, m.end()
        while j < len(code) and depth:
            depth += {"(": 1, ")": -1}.get(code[j], 0)
            j += 1
        if depth == 0 and ARG.match(code, j + len(code[j:]) - len(code[j:].lstrip())):
            lines.append(code.count("\n", 0, m.start()) + 1)
    return lines


def for_people(literal):
    """Whether a literal handed to a caption is a text a person reads (and so belongs in the pack)."""
    if literal in CAPTION_ALLOWED:
        return False
    if re.fullmatch(r"[a-z][a-z0-9+.-]*:(//)?\S*", literal):  # an address
        return False
    if re.fullmatch(r"\w+(::\w+)+", literal):  # a function's name, shown as the place of a fault
        return False
    words = UNITS.sub("", re.sub(r"%L?\d+|\\[ntr]", "", literal))  # placeholders, escapes, units
    return re.search(r"[^\W\d_]", words) is not None


def top_level_args(code, start):
    """The (start, end) spans of the arguments of the call whose '(' is at code[start - 1]."""
    spans, depth, j, begin = [], 1, start, start
    while j < len(code) and depth:
        c = code[j]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                break
        elif c == "," and depth == 1:
            spans.append((begin, j))
            begin = j + 1
        j += 1
    spans.append((begin, j))
    return spans


def caption_literal_lines(text, code=None):
    """(line, literal) of texts for people written into the code: tr("...") and literals with
    words handed to captions, titles, tooltips, message boxes, menus and actions."""
    if code is None:
        code = blank_literals(text)
    found = []
    for m in CAPTION_CALLS.finditer(code):
        is_tr = code[m.start():m.start() + 2] == "tr" and not code.startswith("translate", m.start())
        for begin, end in top_level_args(code, m.end()):
            # The argument's own start, and the branches of a ?: at its top level.
            starts = [begin]
            depth = 0
            for k in range(begin, end):
                c = code[k]
                depth += {"(": 1, "[": 1, "{": 1, ")": -1, "]": -1, "}": -1}.get(c, 0)
                if depth == 0 and c in "?:" and code[k - 1:k + 1] != "::" and code[k:k + 2] != "::":
                    starts.append(k + 1)
            for s in starts:
                lit = LITERAL_ARG.match(text, s + len(code[s:end]) - len(code[s:end].lstrip()))
                if lit and lit.end() <= end and (is_tr or for_people(lit.group(1))):
                    found.append((code.count("\n", 0, lit.start()) + 1, lit.group(1)))
    return found


def self_test():
    cases = [  # (source, chained calls)
        ('s = QString("%1 %2").arg(a).arg(b);', 1),
        ('s = QStringLiteral("%1(%2)")\n        .arg(title)\n        .arg(count);', 1),
        ('s = t.arg(f(x, g(y))).arg(QString::number(n));', 1),
        ('s = t.arg(a) /* then */ .arg(b);', 1),
        ('s = t.arg(")").arg(b);', 1),
        ('s = t.arg(a).arg(b).arg(c);', 2),
        ('s = t.arg(a, b);', 0),
        ('s = t.arg(QString::number(n), title);', 0),
        ('s = t.arg(a); u = v.arg(b);', 0),
        ('s = t.arg(a).trimmed();', 0),
        ('s = "x.arg(a).arg(b)";', 0),
        ('// x.arg(a).arg(b)\ns = t.arg(a, b);', 0),
        ('/* x.arg(a)\n.arg(b) */ s = t.arg(a, b);', 0),
        ("c = '(';\ns = t.arg(a).arg(b);", 1),
        ('s = R"(.arg(a).arg(b))";', 0),
        ('n = 1\'000; s = t.arg(a).arg(b);', 1),
    ]
    captions = [  # (source, literals found)
        ('a->setText(tr("Open"));', ["Open"]),
        ('menu->addAction(tr("Copy"));', ["Copy"]),
        ('QString t = tr("x%1").arg(n);', ["x%1"]),
        ('w->setWindowTitle(QStringLiteral("About %1").arg(name));', ["About %1"]),
        ('b->setToolTip(QString::fromLatin1("Start"));', ["Start"]),
        ('QMessageBox::warning(this, LoadText(6001), QStringLiteral("It failed"));', ["It failed"]),
        ('auto* a = new QAction(u"Save", this);', ["Save"]),
        ('m->addMenu("&File");', ["&File"]),
        ('auto* ok = new QPushButton(QStringLiteral("OK"), this);', ["OK"]),
        ('QMessageBox box(QMessageBox::Warning, LoadText(6001), QStringLiteral("Gone"));', ["Gone"]),
        ('m_count = new QLabel(QStringLiteral("0"), this);', []),
        ('QLabel note{QStringLiteral("Hello")};', ["Hello"]),
        ('QAction* a = make(); QMenu* m = nullptr;', []),
        ('e->setPlaceholderText(QLatin1String("Search"));', ["Search"]),
        ('l->setText(watch ? QStringLiteral("A") : LoadText(3));', ["A"]),
        ('l->setText(watch ? LoadText(3) : QStringLiteral("B"));', ["B"]),
        ('l->setText(LoadText(3011));', []),
        ('l->setText(QStringLiteral("%1 [%2]").arg(a, b));', []),
        ('b->setText(QStringLiteral("-->"));', []),
        ('l->setText(QStringLiteral("%1% %2").arg(n, t));', []),
        ('l->setText(QStringLiteral("\\n%1"));', []),
        ('b->setText(QStringLiteral("Google"));', []),
        ('l->setText(QStringLiteral("0  MB"));', []),
        ('l->setText(QStringLiteral("%1 v%2").arg(a, b));', ["%1 v%2"]),
        ('core::dialogHost().systemMessageBox(LoadText(6001), QStringLiteral("Get Content Error"));',
         ["Get Content Error"]),
        ('host.showBox(2, QStringLiteral("Purge"), LoadText(6106), buttons);', ["Purge"]),
        ('host.systemMessageBox(LoadText(31617), QStringLiteral("CDbThread::DoDbAction"));', []),
        ('node->SetTitle(QStringLiteral("All Playlist"));', []),
        ('l->setText(QStringLiteral("https://example.com/a"));', []),
        ('l->setText(QString());', []),
        ('m->setObjectName(QStringLiteral("menu228"));', []),
        ('p->setProperty("barId", 1);', []),
        ('s = core::settings().value("Title");', []),
        ('x->addActionGroup(QStringLiteral("Group"));', []),
        ('// a->setText(tr("Open"));', []),
        ('s = "a->setText(tr(\\"Open\\"))";', []),
        ('l->setText(names.value(QStringLiteral("key")));', []),
        ('f(Qt::AlignLeft ? 1 : 2); l->setText(LoadText(1));', []),
        ('m->addAction(LoadText(5), this, [] { run("go"); });', []),
        ('s = pointer->text(); t = strip(QStringLiteral("x"));', []),
    ]
    failures = 0
    for source, expected in captions:
        found = [lit for _, lit in caption_literal_lines(source)]
        if found != expected:
            failures += 1
            print(f"self-test: {source!r}: captions {found} found, {expected} expected")
    if caption_literal_lines('a;\nb->setText(\n    QStringLiteral("Open"));') != [(3, "Open")]:
        failures += 1
        print("self-test: a caption literal is reported at its own line")
    for source, expected in cases:
        found = len(chained_arg_lines(source))
        if found != expected:
            failures += 1
            print(f"self-test: {source!r}: {found} chained calls found, {expected} expected")
    # The line of the first call of a chain is the one reported.
    if chained_arg_lines("a;\nb;\ns = t.arg(a)\n  .arg(b);") != [3]:
        failures += 1
        print("self-test: a chain is reported at the line of its first call")
    return failures


def source_files(root):
    for d in sorted(p for p in root.iterdir() if p.is_dir()):
        if d.name in SKIPPED_DIRS or d.name.startswith("build"):
            continue
        for f in sorted(d.rglob("*")):
            if f.suffix in {".cpp", ".h"}:
                yield f


def read_pack(path, errors):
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


def check_tree(root):
    errors = []
    packs = root / "resources" / "translations"
    english_path = packs / "lang_1033.txt"
    if not english_path.exists():
        errors.append("no English pack lang_1033.txt")
        english = {}
    else:
        english = read_pack(english_path, errors)
    for pack in sorted(packs.glob("lang_*.txt")):
        if pack != english_path:
            read_pack(pack, errors)

    load_text = re.compile(r"\bLoadText\(\s*(\d+)\s*[,)]")
    for f in source_files(root):
        text = f.read_text(encoding="utf-8", errors="replace")
        rel = f.relative_to(root)
        for n, line in enumerate(text.splitlines(), start=1):
            for m in load_text.finditer(line):
                if int(m.group(1)) not in english:
                    errors.append(f"{rel}:{n}: text {m.group(1)} is not in the English pack")
        code = blank_literals(text)
        for n in chained_arg_lines(text, code):
            errors.append(f"{rel}:{n}: chained .arg(...).arg(...): give the values in one call")
        for n, literal in caption_literal_lines(text, code):
            errors.append(f"{rel}:{n}: text \"{literal}\" written into the code: take it from the pack (LoadText)")
    return english, errors


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 1 if self_test() else 0
    if len(argv) > 2:
        print(__doc__)
        return 2
    if self_test():
        return 1
    english, errors = check_tree(pathlib.Path(argv[1] if len(argv) > 1 else "."))
    for e in errors:
        print(e)
    print(f"{len(english)} English texts checked")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
