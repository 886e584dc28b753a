// The pure pieces of the search views: the filter's word match, the feed address trim, the
// language chooser's rule, ordinal sorting, the megabyte figures and the share query's codes.
#include "search/views/search_history_info_dlg.h"
#include "search/views/search_view_helpers.h"

#include <QComboBox>

using namespace searchviews;

TEST(SearchViewHelpers, FilterWordMatchesWholeWordsAndCjkAnywhere)
{
    struct Case {
        const char16_t* text;
        const char16_t* word;
        bool match;
    } cases[] = {
        {u"a price list", u"a", true},         // alone between blanks
        {u"apple pie", u"a", false},           // inside a Latin word
        {u"(a)", u"a", true},                  // in brackets
        {u"x+price", u"price", true},          // after a delimiter, at the end
        {u"prices", u"price", false},          // followed by a letter
        {u"price, then price2", u"price", true}, // the first occurrence is the one that matches
        {u"价格price", u"price", true},         // a CJK neighbour bounds a Latin word
        {u"商品价格表", u"价格", true},           // a CJK word anywhere
        {u"", u"a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterWordMatches(QString::fromUtf16(c.text), QString::fromUtf16(c.word)), c.match)
            << QString::fromUtf16(c.text).toStdString() << " / " << QString::fromUtf16(c.word).toStdString();
}

TEST(SearchViewHelpers, TrimFeedUrlCutsAtThePercentBlankFirst)
{
    EXPECT_EQ(TrimFeedUrl(QStringLiteral("http://a/x y%20z")), QStringLiteral("http://a/x y"));
    EXPECT_EQ(TrimFeedUrl(QStringLiteral("http://a/feed more")), QStringLiteral("http://a/feed"));
    EXPECT_EQ(TrimFeedUrl(QStringLiteral("http://a/feed.xml")), QStringLiteral("http://a/feed.xml"));
}

TEST(SearchViewHelpers, LanguageChoiceRules)
{
    QList<int> l{2800};
    ApplyLanguageChoice(l, 2800, true); // marked "Any Language" again: no change
    EXPECT_EQ(l, QList<int>({2800}));
    ApplyLanguageChoice(l, 2807, false); // an unmarked language drops "Any Language"
    EXPECT_EQ(l, QList<int>({2807}));
    ApplyLanguageChoice(l, 2810, false);
    EXPECT_EQ(l, QList<int>({2807, 2810}));
    ApplyLanguageChoice(l, 2807, true);
    EXPECT_EQ(l, QList<int>({2810}));
    ApplyLanguageChoice(l, 2810, true); // the only one chosen again: back to "Any Language"
    EXPECT_EQ(l, QList<int>({2800}));
    ApplyLanguageChoice(l, 2807, false);
    ApplyLanguageChoice(l, 2800, false);
    EXPECT_EQ(l, QList<int>({2800}));
}

TEST(SearchViewHelpers, SortingIsByCodeUnitsNotLocale)
{
    // A locale puts "alpha" before "Zeta" and "Österreich" beside "Ostern"; code units don't.
    EXPECT_TRUE(OrdinalLess(QStringLiteral("Zeta"), QStringLiteral("alpha")));
    EXPECT_TRUE(OrdinalLess(QStringLiteral("Zypern"), QStringLiteral("Österreich")));
    // U+FF21 (a BMP unit above the surrogates) sorts after a surrogate pair by units.
    EXPECT_TRUE(OrdinalLess(QString::fromUtf16(u"\U0001F600"), QString::fromUtf16(u"\uFF21")));

    QComboBox combo;
    FillComboSorted(&combo, {QStringLiteral("Any"), QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a")});
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i)
        texts << combo.itemText(i);
    EXPECT_EQ(texts, QStringList({"Any", "B", "a", "b"})); // the first stays first
    EXPECT_EQ(combo.currentIndex(), 0);

    std::map<QString, int> countries{{QStringLiteral("Zimbabwe"), 2950}, {QStringLiteral("Any Country"), 2900},
                                     {QStringLiteral("Andorra"), 2901}};
    FillCountryCombo(&combo, countries);
    EXPECT_EQ(combo.itemData(0).toInt(), 2900);
    EXPECT_EQ(combo.itemText(1), QStringLiteral("Andorra"));
    combo.setCurrentIndex(2);
    FillCountryCombo(&combo, {{QStringLiteral("Any Country"), 2900}});
    EXPECT_EQ(combo.currentIndex(), -1); // the remembered entry is gone: nothing selected
}

TEST(SearchViewHelpers, MegabytesTruncateNeverRound)
{
    struct Case {
        std::uint64_t bytes;
        const char* plain;
    } cases[] = {{0, "0.000"}, {1, "0.000"}, {1048576, "1.000"}, {1572864, "1.500"},
                 {1048575, "0.999"}, {5ull * 1048576 * 1024 + 1048, "5120.000"}};
    for (const Case& c : cases)
        EXPECT_EQ(PlainMegabytes(c.bytes), QLatin1String(c.plain)) << c.bytes;
    // The final figure in the language's separators (English: "5,120.000").
    EXPECT_EQ(FormattedMegabytes(5ull * 1048576 * 1024, 1033), QStringLiteral("5,120.000  MB  "));
}

TEST(SearchViewHelpers, ShareQueryCarriesCodesOnlyWithConsent)
{
    const QString q = QStringLiteral("mediaType=Link&url=u&title=t&description=d&language_gui=en&internalcode=ABC&bundlecode=XYZ");
    EXPECT_EQ(WithoutUsageCodes(q, true), q);
    EXPECT_EQ(WithoutUsageCodes(q, false),
              QStringLiteral("mediaType=Link&url=u&title=t&description=d&language_gui=&internalcode=&bundlecode="));
    EXPECT_EQ(ShareMediaType(QStringLiteral("http://a/b/Report.PDF")), QStringLiteral("Document"));
    EXPECT_EQ(ShareMediaType(QStringLiteral("http://a/b/page.html")), QStringLiteral("Link"));
}
