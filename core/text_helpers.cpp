/*
 * Classifies characters by code unit and formats decimal numbers with the separators of a
 * language. The two outer formatting functions only choose digits, separators and a limit of 29
 * characters; FormatNumberString does the work on the digit text and reports failure as an empty
 * string.
 */
#include "core/text_helpers.h"

#include "core/language_manager.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace core {

// Surrogates lie outside the ranges, so ideographs beyond U+FFFF are not found.
bool ContainsCjkText(QString text)
{
    for (QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        if ((u >= 0x0530 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) ||
            (u >= 0xFE30 && u <= 0xFE4F))
            return true;
    }
    return false;
}

bool IsKeywordSeparator(QChar c)
{
    const char16_t u = c.unicode();
    for (int i = 0; i < KeywordSeparatorCount; ++i) {
        if (KeywordSeparators[i] == u)
            return true;
    }
    return false;
}

NumberSeparators NumberSeparatorsOf(int langId)
{
    const QString name = LocaleNameFromLangId(langId);
    const QLocale locale = name.isEmpty() ? QLocale(QLocale::English, QLocale::UnitedStates)
                                          : QLocale(name);
    return {locale.decimalPoint(), locale.groupSeparator()};
}

QString FormatNumberString(const QString& number, int fractionDigits,
                           const NumberSeparators& separators, int maxLength)
{
    // Parse: optional minus, digits, optional point and digits; at least one digit.
    qsizetype i = 0;
    const bool negative = number.startsWith(u'-');
    if (negative)
        ++i;
    QString whole;
    QString fraction;
    bool point = false;
    for (; i < number.size(); ++i) {
        const QChar c = number[i];
        if (c == u'.' && !point) {
            point = true;
        } else if (c >= u'0' && c <= u'9') {
            (point ? fraction : whole) += c;
        } else {
            return QString();
        }
    }
    if (whole.isEmpty() && fraction.isEmpty())
        return QString();
    fractionDigits = std::max(0, fractionDigits);

    // Round to the fraction digits, half away from zero, on the digit text itself.
    QString digits = whole + fraction.leftJustified(fractionDigits, u'0', true);
    const bool roundUp = fraction.size() > fractionDigits && fraction[fractionDigits] >= u'5';
    if (roundUp) {
        // Carries through nines: "9.96" with one digit starts as "99", becomes "00", gets a 1 in
        // front, and ends as "10.0".
        qsizetype k = digits.size() - 1;
        for (; k >= 0; --k) {
            if (digits[k] == u'9') {
                digits[k] = u'0';
            } else {
                digits[k] = QChar(digits[k].unicode() + 1);
                break;
            }
        }
        if (k < 0)
            digits.prepend(u'1');
    }
    QString intPart = digits.left(digits.size() - fractionDigits);
    const QString fracPart = digits.right(fractionDigits);
    while (intPart.size() > 1 && intPart.startsWith(u'0'))
        intPart.remove(0, 1);
    // Happens when nothing stands before the point, as in ".5".
    if (intPart.isEmpty())
        intPart = QStringLiteral("0"); // leading zero

    QString grouped;
    const qsizetype n = intPart.size();
    for (qsizetype k = 0; k < n; ++k) {
        // Counts from the right: with seven digits the separators fall before indexes 1 and 4, as
        // in 1,234,567.
        if (k > 0 && (n - k) % 3 == 0)
            grouped += separators.thousands;
        grouped += intPart[k];
    }
    QString out = grouped;
    if (fractionDigits > 0)
        out += separators.decimal + fracPart;

    // Tested on the rounded digits, so "-0.04" with one fraction digit shows as 0.0 without
    // parentheses.
    const bool isZero = std::all_of(digits.cbegin(), digits.cend(),
                                    [](QChar c) { return c == u'0'; });
    if (negative && !isZero)
        out = u'(' + out + u')';
    // The limit covers separators and parentheses too; a longer result is dropped, not cut.
    if (out.size() > maxLength)
        return QString();
    return out;
}

void FormatNumberText(QString& text, int langId, const QString& suffix)
{
    // A point alone is enough: "5." gets three zeros after it.
    const int fractionDigits = text.contains(u'.') ? 3 : 0;
    // The system formatter's buffer held 30 characters with the terminating zero.
    const QString formatted =
        FormatNumberString(text, fractionDigits, NumberSeparatorsOf(langId), 29);
    text = formatted + suffix;
}

QString FormatDecimalNumber(double value)
{
    if (!std::isfinite(value))
        return QString();
    // "%f", but independent of the C locale.
    const QString plain = QString::number(value, 'f', 6);
    // Rounds the six-place text to one place: 0.25 is "0.250000" and comes out as 0.3 with a point
    // as decimal separator.
    return FormatNumberString(plain, 1, NumberSeparatorsOf(CurrentUILanguage()), 29);
}

} // namespace core
