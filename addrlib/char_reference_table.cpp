/*
 * Builds a hash that maps a reference name to its replacement text and hands out one shared,
 * read-only copy of it. Two constant lists feed it: in the first the position of a name gives its
 * character, in the second the code stands beside the name. Both are inserted first, and a few of
 * their entries are then overwritten, so the order of the steps in buildTable decides the final
 * values.
 */
#include "addrlib/char_reference_table.h"

namespace addrlib {

namespace {

// U+00A0 .. U+00FF in order.
const char* const kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

struct NamedChar {
    const char* name;
    // A single UTF-16 unit, so a character above U+FFFF does not fit into this list.
    char16_t code;
};

// The HTML 4 special set, then the two symbols and "apos".
const NamedChar kOtherNames[] = {
    {"quot", 0x0022},   {"amp", 0x0026},    {"lt", 0x003C},     {"gt", 0x003E},
    {"OElig", 0x0152},  {"oelig", 0x0153},  {"Scaron", 0x0160}, {"scaron", 0x0161},
    {"Yuml", 0x0178},   {"circ", 0x02C6},   {"tilde", 0x02DC},  {"ensp", 0x2002},
    {"emsp", 0x2003},   {"thinsp", 0x2009}, {"zwnj", 0x200C},   {"zwj", 0x200D},
    {"lrm", 0x200E},    {"rlm", 0x200F},    {"ndash", 0x2013},  {"mdash", 0x2014},
    {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},
    {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"dagger", 0x2020}, {"Dagger", 0x2021},
    {"permil", 0x2030}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"euro", 0x20AC},
    {"hellip", 0x2026}, {"trade", 0x2122},  {"apos", 0x0027},
};

// Invisible formatting marks are dropped; a non-breaking space becomes a plain one.
const char* const kRemovedNames[] = {"shy", "zwnj", "zwj", "lrm", "rlm"};

QHash<QString, QString> buildTable()
{
    QHash<QString, QString> table;
    // 96 Latin-1 names plus 35 others; the inserts after the two loops reuse names already present
    // and add no entry.
    table.reserve(131);
    // The index is the offset from U+00A0: "copy" stands at 9 and so becomes U+00A9.
    for (int i = 0; i < 96; ++i)
        table.insert(QString::fromLatin1(kLatin1Names[i]), QString(QChar(char16_t(0xA0 + i))));
    for (const NamedChar& entry : kOtherNames)
        table.insert(QString::fromLatin1(entry.name), QString(QChar(entry.code)));
    // Inserting an existing key replaces its value, so this has to follow the loop that stored
    // U+00A0 under the same name.
    table.insert(QStringLiteral("nbsp"), QStringLiteral(" "));
    // The names stay in the table with an empty value: a lookup still finds them and the reference
    // disappears, while a missing name would leave it in the text.
    for (const char* name : kRemovedNames)
        table.insert(QString::fromLatin1(name), QString());
    return table;
}

} // namespace

const QHash<QString, QString>& charReferenceTable()
{
    // A function-local static is filled exactly once, even when two threads come first.
    static const QHash<QString, QString> table = buildTable();
    return table;
}

} // namespace addrlib
