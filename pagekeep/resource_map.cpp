/*
 * Makes names from outside usable as file names, keeps them unique within one folder, and stores
 * the entries of a page save. Entries sit in a deque in the order of insertion, and both hashes
 * hold indexes into it, so an entry must not be removed or moved to another position.
 */
#include "pagekeep/resource_map.h"

#include "pagekeep/saver_helpers.h"

namespace pagekeep {

namespace {

bool isPlainNameByte(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // "%", "#" and "?" are absent because a browser would read them as address syntax and miss the
    // file; "/" and the backslash would separate folders.
    switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '(': case ')': case '*':
    case '+': case ',': case ';': case '=': case '@':
        return true;
    default:
        return false;
    }
}

// Length of the valid UTF-8 sequence (2 to 4 bytes) that starts at i, or 0.
qsizetype utf8SequenceAt(const QByteArray& text, qsizetype i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    qsizetype length = 0;
    // These bounds hold for the second byte only; later bytes may be anything from 0x80 to 0xbf.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0; // no overlong forms
        else if (lead == 0xed)
            high = 0x9f; // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        // The same two limits for four bytes: no overlong forms, and nothing above U+10FFFF.
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (qsizetype k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xbf))
            return 0;
    }
    return length;
}

QByteArray caseKey(const QByteArray& name)
{
    return name.toLower(); // ASCII only; other bytes stay
}

} // namespace

QByteArray safeResourceFileName(const QByteArray& name)
{
    QByteArray out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            out.append(isPlainNameByte(c) ? char(c) : '_');
            ++i;
            continue;
        }
        const qsizetype length = utf8SequenceAt(name, i);
        // A bad byte costs one "_" and the scan resumes at the very next byte, so a stray lead
        // byte does not swallow the character behind it.
        if (length == 0) {
            out.append('_');
            ++i;
            continue;
        }
        out.append(name.constData() + i, length);
        i += length;
    }
    if (out == "." || out == "..")
        out = MakeRandomHexName(8);
    return out;
}

QByteArray cutToBytes(const QByteArray& text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    // text[cut] is the first byte to be dropped; while it continues a character, the cut moves
    // back to that character's lead byte. With max 2, the bytes 61 c3 a9 are cut to 61.
    qsizetype cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
        --cut;
    return text.left(cut);
}

QByteArray ResourceNames::take(const QByteArray& name)
{
    if (!isTaken(name)) {
        m_taken.insert(caseKey(name));
        return name;
    }
    // A dot in first place starts no extension, so ".css" becomes ".css_2".
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray stem = dot > 0 ? name.left(dot) : name;
    const QByteArray extension = dot > 0 ? name.mid(dot) : QByteArray();
    for (int k = 2; k < 100000; ++k) {
        // With "style.css" taken, "Style.css" becomes "Style_2.css". The extension keeps at most
        // 25 bytes and the number part needs at most 6, which leaves at least 19 of the 50 for the
        // stem.
        const QByteArray suffix = '_' + QByteArray::number(k) + cutToBytes(extension, kMaxFileName / 2);
        const QByteArray candidate = cutToBytes(stem, kMaxFileName - suffix.size()) + suffix;
        if (!isTaken(candidate)) {
            m_taken.insert(caseKey(candidate));
            return candidate;
        }
    }
    QByteArray random;
    do {
        random = MakeRandomHexName(16);
    } while (isTaken(random));
    m_taken.insert(caseKey(random));
    return random;
}

bool ResourceNames::isTaken(const QByteArray& name) const
{
    return m_taken.contains(caseKey(name));
}

FullSaveUrl* ResourceMap::find(const QByteArray& reference)
{
    const auto it = m_byReference.constFind(reference);
    return it == m_byReference.constEnd() ? nullptr : &m_entries[std::size_t(*it)];
}

FullSaveUrl* ResourceMap::findByAddress(const QByteArray& address)
{
    const auto it = m_byAddress.constFind(address);
    return it == m_byAddress.constEnd() ? nullptr : &m_entries[std::size_t(*it)];
}

FullSaveUrl& ResourceMap::insert(FullSaveUrl entry, bool pageReference)
{
    const qsizetype index = size();
    if (pageReference)
        m_byReference.insert(entry.reference, index);
    // The first entry of an address stays the one that findByAddress answers; a plain insert would
    // replace it.
    if (!m_byAddress.contains(entry.address))
        m_byAddress.insert(entry.address, index);
    m_entries.push_back(std::move(entry));
    return m_entries.back();
}

} // namespace pagekeep
