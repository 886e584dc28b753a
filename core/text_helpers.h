// Small text helpers shared by the stores and views: a script test for word matching and the
// number formatting in the separators of the UI language.
#pragma once

#include <QString>

namespace core {

// True when a UTF-16 code unit of the text lies in U+0530..U+9FFF, U+AC00..U+D7AF or
// U+FE30..U+FE4F (every script from Armenian up to the CJK ideographs, Hangul syllables, CJK
// compatibility forms); false for an empty text.
bool ContainsCjkText(QString text);

// The 32 characters that bound whole words in the keyword rule and the text filters. Tab, line
// breaks and the no-break space are not among them.
inline constexpr char16_t KeywordSeparators[] = u"+-*/, .'\"\\()[]{}@~!#$%^&?<>|:;=`";
inline constexpr int KeywordSeparatorCount = 32;
static_assert(sizeof(KeywordSeparators) / sizeof(char16_t) == KeywordSeparatorCount + 1);
bool IsKeywordSeparator(QChar c);
// One code unit of the ranges of ContainsCjkText.
inline bool IsCjkUnit(char16_t u)
{
    return (u >= 0x0530 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xFE30 && u <= 0xFE4F);
}

// Replaces `text` (a plain decimal number) by the number in the separators of `langId`, with
// 3 fraction digits when it has a "." and none otherwise, followed by `suffix`. Negative numbers
// are shown in parentheses. A text that is not a number leaves only the suffix.
void FormatNumberText(QString& text, int langId, const QString& suffix);

// The value with one decimal in the separators of the current UI language; empty when it does
// not format (not finite, too long).
QString FormatDecimalNumber(double value);

// The decimal and thousands separators of a LANGID's language ("." and "," when unknown).
struct NumberSeparators {
    QString decimal;
    QString thousands;
};
NumberSeparators NumberSeparatorsOf(int langId);

// Formats a plain decimal number text ("-"? digits ["." digits]) with `fractionDigits` digits
// (rounded half away from zero), a leading zero, groups of three, the given separators and a
// negative number in parentheses. Empty when the text is not such a number or the result is
// longer than `maxLength` characters.
QString FormatNumberString(const QString& number, int fractionDigits,
                           const NumberSeparators& separators, int maxLength);

} // namespace core
