// Percent decoding, blank escaping, character references and control characters.
#include "addrlib/url_util.h"

#include "addrlib/char_reference_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// Digits of a percent escape: anything that is no hex digit counts 0.
int hexDigitValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return 0;
}

char32_t unitOf(QChar c) { return c.unicode(); }
char32_t unitOf(char c) { return static_cast<unsigned char>(c); }

template <class Text, class Unit>
void percentDecode(const Text& input, Text& output)
{
    const qsizetype size = input.size();
    output.reserve(output.size() + size);
    for (qsizetype i = 0; i < size; ++i) {
        const Unit c = input.at(i);
        if (c == Unit('+')) {
            output.append(Unit(' '));
            continue;
        }
        if (c != Unit('%')) {
            output.append(c);
            continue;
        }
        // A "%" among the last two characters has no two digits: keep the tail as it is.
        if (i + 2 >= size) {
            output.append(input.mid(i));
            break;
        }
        const int value = hexDigitValue(unitOf(input.at(i + 1))) * 16 + hexDigitValue(unitOf(input.at(i + 2)));
        if (value >= 127)
            output.append(input.mid(i, 3));
        else if (value > 0)
            output.append(Unit(char(value)));
        i += 2;
    }
}

// Reads a numeric reference's digits the way the C library's integer conversion does
// (leading blanks and a sign taken, reading stops at the first non-digit).
long numericReferenceValue(const QString& digits)
{
    const QString lower = digits.toLower();
    const QByteArray bytes = lower.toUtf8();
    errno = 0;
    long value;
    if (bytes.startsWith('x'))
        value = std::strtol(bytes.constData() + 1, nullptr, 16);
    else
        value = std::strtol(bytes.constData(), nullptr, 10);
    return errno == ERANGE ? 0 : value;
}

// One character for a code point: above U+FFFF as its surrogate pair.
QString unitsOf(long value)
{
    const auto code = static_cast<char32_t>(value);
    if (code > 0xFFFF && code <= 0x10FFFF) {
        const QChar pair[2] = {QChar::highSurrogate(code), QChar::lowSurrogate(code)};
        return QString(pair, 2);
    }
    return QString(QChar(char16_t(code & 0xFFFF)));
}

// Both passes copy the text once into a new one, the references replaced on the way: a
// replacement in place would move the rest of the text for every reference.
void replaceNamedReferences(QString& text)
{
    const auto& table = addrlib::charReferenceTable();
    const QStringView in(text);
    QString out;
    bool replaced = false;
    qsizetype pos = 0; // what is not yet copied; the search goes on from there
    for (;;) {
        const qsizetype amp = in.indexOf(u'&', pos);
        if (amp < 0)
            break;
        const qsizetype semi = in.indexOf(u';', amp + 1);
        if (semi < 0)
            break;
        // The name is looked up where it stands, without a copy.
        const auto found = table.constFind(QString::fromRawData(text.constData() + amp + 1, semi - amp - 1));
        if (found == table.constEnd()) {
            out.append(in.sliced(pos, amp + 1 - pos));
            pos = amp + 1;
            continue;
        }
        if (!replaced)
            out.reserve(in.size());
        replaced = true;
        out.append(in.sliced(pos, amp - pos));
        out.append(found.value()); // not searched again
        pos = semi + 1;
    }
    if (!replaced)
        return;
    out.append(in.sliced(pos));
    text = std::move(out);
}

void replaceNumericReferences(QString& text)
{
    const QStringView in(text);
    QString out;
    bool replaced = false;
    qsizetype pos = 0;
    for (;;) {
        // The next "&#", found by its "&" (a search for one character is the quicker).
        qsizetype start = in.indexOf(u'&', pos);
        while (start >= 0 && (start + 1 >= in.size() || in.at(start + 1) != u'#'))
            start = in.indexOf(u'&', start + 1);
        if (start < 0 || start + 2 >= in.size())
            break;
        const qsizetype semi = in.indexOf(u';', start + 2);
        if (semi < 0)
            break;
        const qsizetype length = semi - start - 2;
        const long value = length > 5 ? 0 : numericReferenceValue(text.mid(start + 2, length));
        if (value <= 0) {
            out.append(in.sliced(pos, start + 2 - pos));
            pos = start + 2;
            continue;
        }
        if (!replaced)
            out.reserve(in.size());
        replaced = true;
        out.append(in.sliced(pos, start - pos));
        out.append(unitsOf(value)); // not searched again
        pos = semi + 1;
    }
    if (!replaced)
        return;
    out.append(in.sliced(pos));
    text = std::move(out);
}

} // namespace

extern "C" {

int URLUtil_Decode(const QString& input, QString& output)
{
    percentDecode<QString, QChar>(input, output);
    return 0;
}

int URLUtil_DecodeA(const QByteArray& input, QByteArray& output)
{
    percentDecode<QByteArray, char>(input, output);
    return 0;
}

int URLUtil_URLEncode(const QByteArray& input, QByteArray& output)
{
    output = input;
    output.replace(' ', QByteArrayLiteral("%20"));
    return 0;
}

int URLUtil_EscapeXmlEntity(QString& text)
{
    // Two passes on purpose: feeds often escape twice, so "&amp;#65;" is meant as "A".
    // Both begin at a "&": a text without one (most of them) is left at once.
    if (!text.contains(u'&'))
        return 0;
    replaceNamedReferences(text);
    replaceNumericReferences(text);
    return 0;
}

int URLUtil_RemoveInvisibleChars(QString& text)
{
    // Runs of control characters go whole; a text without any is not copied.
    const auto invisible = [](QChar c) { return c.unicode() < 0x20; };
    if (std::none_of(text.cbegin(), text.cend(), invisible))
        return 0;
    text.removeIf(invisible);
    return 0;
}

} // extern "C"
