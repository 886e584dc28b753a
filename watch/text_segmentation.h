// Cutting text into phrases for keyword counting, the short key texts that tell near-duplicate
// CJK titles apart, and the small character tests the keyword tree shares.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace watch {

// The script test of the text analysis on one UTF-16 code unit: U+0530..U+9FFF,
// U+AC00..U+D7AF, U+FE30..U+FE4F (so also Armenian to Thai, and general punctuation).
inline bool IsCjkUnit(char32_t c)
{
    return (c >= 0x0530 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xFE30 && c <= 0xFE4F);
}

// True when any code unit of the text is CJK by that test.
inline bool ContainsCjk(QStringView text)
{
    for (const QChar c : text) {
        if (IsCjkUnit(c.unicode()))
            return true;
    }
    return false;
}

// U+0030..U+0039 and the full-width digits U+FF10..U+FF19.
bool IsDigitChar(char32_t c);
// A digit or one of the Chinese numerals one to ten.
bool IsNumeralChar(char32_t c);
// Chinese numerals one to nine and zero to ASCII digits, and U+81FA to U+53F0; false (and `out`
// untouched) for any other character.
bool ChineseNumeralToDigit(QChar c, QChar& out);

// Phrases of a text: cut at punctuation and at every change between CJK and other script; a
// quotation gives a phrase of its own beside the one holding it, bracketed text one of its own
// and none in the phrase around it. Empty phrases occur (two separators in a row); users skip
// them. An empty text gives no phrases. A surrogate pair is never split.
QStringList SplitIntoPhrases(const QString& text);

// Appends to `list` the key text of the first `count` characters of `text` (CJK characters and
// digits kept, numerals as digits, a run of other letters reduced to its first letter, the rest
// dropped, trimmed), stores its length in `length` and answers 1.
int MakeCjkKeyText(const QString& text, QStringList& list, int& length, int count);

} // namespace watch
