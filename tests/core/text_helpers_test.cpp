/*
 * Checks script detection and number formatting against tables of expected strings. Two of the
 * helpers take all they need as arguments. The decimal formatter has no language argument and
 * depends on the process-wide UI language, so its cases run inside guard objects that set a
 * language and put the old one back when their block ends.
 */
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/text_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace core;

namespace {

// Sets the UI language whether or not the process-wide manager exists yet.
class ScopedUiLanguage {
public:
    // The member initialiser runs before the body, so the old language is read before set
    // overwrites it.
    explicit ScopedUiLanguage(int langId) : m_saved(CurrentUILanguage()) { set(langId); }
    ~ScopedUiLanguage() { set(m_saved); }

private:
    static void set(int langId)
    {
        settings().general.CurrentLanguage = langId;
        if (HasLanguageManager())
            GetLanguageManager().SetCurrentLanguage(langId);
    }
    int m_saved;
};

} // namespace

TEST(TextHelpers, ContainsCjkText)
{
    // The single code points probe both sides of the range edges: 0x052F is out and 0x0530 in,
    // 0xFE4F is in and 0xFE50 out.
    const std::pair<QString, bool> cases[] = {
        {QString(), false},
        {"", false},
        {QString::fromUtf8("שלום"), true},             // Hebrew
        {QString::fromUtf8("naïve café"), false},
        {QString::fromUtf8("Ελληνικά Русский"), false}, // Greek, Cyrillic
        {"abc" + QString(QChar(0xFE30)), true},
        {QString(QChar(0xFE4F)), true},
        {QString(QChar(0xFE50)), false},
        {QString(QChar(0xD7B0)), false},
        {QString(QChar(0xAC00)), true},
        {QString(QChar(0x0530)), true},
        {QString(QChar(0x052F)), false},
        {QString::fromUtf8("新闻"), true},
        {QString::fromUtf8("😀"), false}, // surrogates never match
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ContainsCjkText(text), expected) << text.toStdString();
}

TEST(TextHelpers, FormatNumberText)
{
    struct Case {
        const char* text;
        int langId;
        const char* suffix;
        QString expected;
    };
    // A fraction is rounded to three digits and a whole number gets none, so 999.9996 carries over
    // to 1,000.000. Parentheses replace the minus sign and the suffix stays outside them; -0.0001
    // rounds to zero and loses its parentheses. Text that is no plain number leaves only the
    // suffix.
    const Case cases[] = {
        {"1234567", 1033, "", "1,234,567"},
        {"1234.5", 1033, "", "1,234.500"},
        {"-1234", 1033, "", "(1,234)"},
        {"-0.5", 1033, "  ", "(0.500)  "},
        {"12", 1033, "  ", "12  "},
        {"0", 1033, "", "0"},
        {".5", 1033, "", "0.500"},
        {"007", 1033, "", "7"},
        {"1.23456", 1033, "", "1.235"},
        {"999.9996", 1033, "", "1,000.000"},
        {"-0.0001", 1033, "", "0.000"},
        {"1234.5", 1031, "", "1.234,500"},
        {"1234567", 1031, " x", "1.234.567 x"},
        {"abc", 1033, "  ", "  "},
        {"12a", 1033, "", ""},
        {"", 1033, "!", "!"},
        {"-", 1033, "", ""},
        {"1.2.3", 1033, "", ""},
        {" 12", 1033, "", ""},
        {"1234567890123456789012345", 1033, "s", "s"}, // longer than the 30-character buffer
    };
    for (const Case& c : cases) {
        // The helper rewrites its argument, so each case starts from a fresh copy and c.text stays
        // intact for the failure message.
        QString text = c.text;
        FormatNumberText(text, c.langId, c.suffix);
        EXPECT_EQ(text, c.expected) << c.text << " " << c.langId;
    }
}

TEST(TextHelpers, FormatDecimalNumberUsesTheUiLanguage)
{
    {
        ScopedUiLanguage english(1033);
        EXPECT_EQ(FormatDecimalNumber(1234.56), "1,234.6");
        EXPECT_EQ(FormatDecimalNumber(0.04), "0.0");
        EXPECT_EQ(FormatDecimalNumber(0.05), "0.1");
        // 2.25 is exact in binary, so this case shows that a half is rounded away from zero.
        EXPECT_EQ(FormatDecimalNumber(-2.25), "(2.3)");
        EXPECT_EQ(FormatDecimalNumber(1e6), "1,000,000.0");
        EXPECT_EQ(FormatDecimalNumber(std::nan("")), "");
        EXPECT_EQ(FormatDecimalNumber(INFINITY), "");
        EXPECT_EQ(FormatDecimalNumber(1e30), ""); // does not fit
    }
    {
        ScopedUiLanguage german(1031);
        EXPECT_EQ(FormatDecimalNumber(1234.56), "1.234,6");
    }
}
