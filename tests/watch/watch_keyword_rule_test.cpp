// The keyword rule and the watch rule, case by case, and the one-pass matcher against them:
// random texts built from the characters that matter, and every item of the gofeed test feeds.
#include "core/text_helpers.h"
#include "news/rss_news.h"
#include "watch/watch_keyword_matcher.h"
#include "watch/watch_keyword_rule.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <thread>

using watch::MatchesWatchKeyword;
using watch::WatchKeywordMatcher;
using watch::WatchRuleMatches;

namespace {

std::string s(const QString& t)
{
    return t.toStdString();
}

// Every answer of the matcher equals the plain rules, keyword by keyword.
void expectMatcherAgrees(const QStringList& keywords, const QString& title, const QString& description)
{
    const WatchKeywordMatcher matcher(keywords);
    std::vector<char> rule;
    std::vector<char> words;
    matcher.Match(title, description, rule);
    matcher.MatchWords(title, description, words);
    for (int i = 0; i < keywords.size(); ++i) {
        ASSERT_EQ(bool(words[i]), MatchesWatchKeyword(keywords[i], title, description))
            << "keyword " << s(keywords[i]) << " title " << s(title) << " desc " << s(description);
        ASSERT_EQ(bool(rule[i]), WatchRuleMatches(keywords[i], title, description))
            << "keyword " << s(keywords[i]) << " title " << s(title) << " desc " << s(description);
    }
}

} // namespace

TEST(WatchKeywordRule, SeparatorsAreTheThirtyTwoAndNothingElse)
{
    QSet<char16_t> set;
    for (int i = 0; i < core::KeywordSeparatorCount; ++i)
        set.insert(core::KeywordSeparators[i]);
    EXPECT_EQ(set.size(), 32);
    for (QChar c : QStringLiteral("+-*/, .'\"\\()[]{}@~!#$%^&?<>|:;=`"))
        EXPECT_TRUE(core::IsKeywordSeparator(c)) << int(c.unicode());
    for (char16_t c : {u'\t', u'\n', u'\r', u'\u00a0', u'_', u'a', u'0'})
        EXPECT_FALSE(core::IsKeywordSeparator(QChar(c))) << int(c);
}

TEST(WatchKeywordRule, WordRuleCases)
{
    const struct {
        const char16_t* keyword;
        const char16_t* title;
        const char16_t* description;
        bool matches;
    } cases[] = {
        {u"ART", u"Art Basel opens", u"", true},           // A-Z folded on both sides
        {u"été", u"ÉTÉ", u"", false},                        // nothing folded outside A-Z
        {u"ÉTÉ", u"été", u"", false},
        {u"art", u"Modern Art.", u"", true},
        {u"art", u"pop art", u"", true},
        {u"art", u"e-art", u"", true},
        {u"art", u"Party", u"", false},
        {u"art", u"artist", u"", false},
        {u"art", u"(art)", u"", true},
        {u"art", u"art's", u"", true},
        {u"mail", u"send e-mail now", u"", true},
        {u"ipad", u"蘋果iPad發表", u"", true},             // CJK neighbours bound a word
        {u"art", u"x\u2014art\u2014y", u"", true},           // em dash lies in the CJK ranges
        {u"art", u"\u05d0art", u"", true},                   // so does Hebrew
        {u"art", u"art\tfair", u"", false},                  // tab is no separator
        {u"art", u"art\nfair", u"", false},
        {u"art", u"art\u00a0fair", u"", false},
        {u"art", u"smartart art", u"", true},                // a later occurrence counts
        {u"art", u"Party", u"art", true},                    // title first, then the description
        {u"aa", u"aaa aa", u"", true},                       // overlapping occurrences are all seen
        {u"aa", u"aaa", u"", false},
        {u"新聞", u"今日新聞網", u"", true},               // CJK keywords match inside words
        {u"新聞", u"", u"<p>新聞</p>", true},
        {u"", u"anything", u"", false},                      // an empty keyword matches nothing
        {u"art", u"", u"", false},
        {u"c++", u"learn c++ today", u"", true},
        {u"c++", u"learn c++x", u"", false},
    };
    for (const auto& c : cases) {
        const QString k = QString::fromUtf16(c.keyword);
        const QString t = QString::fromUtf16(c.title);
        const QString d = QString::fromUtf16(c.description);
        EXPECT_EQ(MatchesWatchKeyword(k, t, d), c.matches) << s(k) << " / " << s(t) << " / " << s(d);
        expectMatcherAgrees({k}, t, d);
    }
}

TEST(WatchKeywordRule, WatchRuleNeedsTheTextOutsideMarkup)
{
    const struct {
        const char16_t* keyword;
        const char16_t* title;
        const char16_t* description;
        bool matches;
    } cases[] = {
        {u"art", u"Art fair", u"", true},
        {u"art", u"Smart phones", u"", false},                               // LIKE finds it, the rule does not
        {u"img", u"News", u"<p>text</p><img src=\"a.jpg\">", false},         // markup never matches
        {u"example", u"News", u"<a href=\"http://example.com/\">x</a>", false},
        {u"example", u"News", u"<a href=\"http://example.com/\">example</a>", true},
        {u"ipo", u"Google IPO", u"", true},
        {u"ipo", u"tipoff", u"", false},
        {u"新聞", u"", u"<a title=\"新聞\">x</a>", false},                   // CJK inside a tag only
        {u"新聞", u"今日新聞網", u"", true},
        {u"café", u"", u"caf&eacute; opens", false},                           // the word rule reads the stored text
        {u"新聞", u"", u"&#26032;&#32862;", true},                             // the text test reads it decoded
        {u"新聞", u"", u"新<b>聞</b>", true},                                  // the tag between its units goes
        {u"a新", u"", u"xa新", true},                                           // CJK beginning with a letter
        {u"port", u"Report", u"<p>port</p>", true},                             // word in the description, text in the title
        {u"it's", u"it's here", u"", true},                                    // quotes are plain characters
        {u"a%b", u"a%b", u"", true},
        {u"a_b", u"axb", u"", false},
        {u"ÉTÉ", u"été", u"", false},
        {u"Été", u"Été", u"", true},
    };
    for (const auto& c : cases) {
        const QString k = QString::fromUtf16(c.keyword);
        const QString t = QString::fromUtf16(c.title);
        const QString d = QString::fromUtf16(c.description);
        EXPECT_EQ(WatchRuleMatches(k, t, d), c.matches) << s(k) << " / " << s(t) << " / " << s(d);
        expectMatcherAgrees({k}, t, d);
    }
}

// Texts and keywords from an alphabet where every rule path is likely: letters in both cases,
// separators, CJK, tab, markup and entities.
TEST(WatchKeywordMatcher, AgreesWithTheRulesOnRandomTexts)
{
    QRandomGenerator rng(20240611);
    // Every other round in ASCII alone, which the matcher reads another way, with a separator
    // no keyword has set between and around the title and the description.
    const QString mixed = QStringLiteral("aAbBé É-. \t<>&;#新聞\u2014xX'");
    const QString ascii = QStringLiteral("aAbB-. \t<>&;#xX'+");
    QString alphabet;
    auto randomText = [&](int maxLen) {
        QString t;
        const int n = rng.bounded(maxLen + 1);
        for (int i = 0; i < n; ++i)
            t += alphabet.at(rng.bounded(alphabet.size()));
        return t;
    };
    for (int round = 0; round < 3000; ++round) {
        alphabet = round % 2 ? ascii : mixed;
        QStringList keywords;
        const int k = 1 + rng.bounded(6);
        for (int i = 0; i < k; ++i)
            keywords << randomText(4);
        // Duplicates in other letter case share the automaton's entry.
        keywords << keywords.front().toUpper();
        // Short texts and long ones (the matcher walks long texts in parts side by side).
        const bool longTexts = round % 3 == 0;
        expectMatcherAgrees(keywords, randomText(longTexts ? 200 : 30), randomText(longTexts ? 400 : 40));
        if (HasFatalFailure())
            return;
        // With every separator in a keyword, no unit can stand between the texts.
        if (round % 100 == 1) {
            keywords << QString::fromUtf16(core::KeywordSeparators, core::KeywordSeparatorCount);
            expectMatcherAgrees(keywords, randomText(200), randomText(400));
            if (HasFatalFailure())
                return;
        }
    }
}

// Descriptions strung from tags and character references, named and numbered, escaped twice
// and cut by tags: an occurrence next to or inside any of them may be in the text without tags
// or not, and the matcher must tell which as the rule does. Many keywords at once take the
// matcher's other way (one pass over that text).
TEST(WatchKeywordMatcher, AgreesWithTheRulesAroundTagsAndReferences)
{
    QRandomGenerator rng(20241218);
    const QStringList chunks = {
        QStringLiteral("a"),       QStringLiteral("b"),        QStringLiteral("amp"),    QStringLiteral(" "),
        QStringLiteral("-"),       QStringLiteral("&"),        QStringLiteral(";"),      QStringLiteral("#"),
        QStringLiteral("&amp;"),   QStringLiteral("&lt;"),     QStringLiteral("&#"),     QStringLiteral("&#x"),
        QStringLiteral("26032"),   QStringLiteral("97"),       QStringLiteral("61"),     QStringLiteral("&amp;#"),
        QStringLiteral("&eacute;"), QStringLiteral("&mdash;"), QStringLiteral("&shy;"),  QStringLiteral("<b>"),
        QStringLiteral("</b>"),    QStringLiteral("<"),        QStringLiteral(">"),      QStringLiteral("<img src=\"a\">"),
        QStringLiteral("新"),      QStringLiteral("聞"),       QStringLiteral("\u2014"), QStringLiteral("A"),
        QStringLiteral("img"),     QStringLiteral("é"),
    };
    auto randomText = [&](int maxChunks) {
        QString t;
        const int n = rng.bounded(maxChunks + 1);
        for (int i = 0; i < n; ++i)
            t += chunks.at(rng.bounded(chunks.size()));
        return t;
    };
    for (int round = 0; round < 3000; ++round) {
        QStringList keywords;
        const int k = 1 + (round % 4 == 0 ? 12 : rng.bounded(4));
        for (int i = 0; i < k; ++i)
            keywords << randomText(2);
        expectMatcherAgrees(keywords, randomText(round % 5 == 0 ? 3 : 0), randomText(round % 3 == 0 ? 120 : 12));
        if (HasFatalFailure())
            return;
    }
}

// Markup of only tags and ampersands that decode to themselves, the form the matcher settles
// without reading the text without tags: words inside tags only, words cut or joined by a tag
// or by an "&amp;", keywords with "&", "amp" or "<" in them, CJK units split by tags. A few
// chunks ("&amp;#", "&lt;", "& #") leave that form, so both ways meet the same keywords.
TEST(WatchKeywordMatcher, AgreesWithTheRulesWhereTheMarkupIsPlain)
{
    QRandomGenerator rng(20261218);
    const QStringList chunks = {
        QStringLiteral("a"),     QStringLiteral("b"),      QStringLiteral("r"),          QStringLiteral("d"),
        QStringLiteral(" "),     QStringLiteral("-"),      QStringLiteral(";"),          QStringLiteral("#"),
        QStringLiteral("& "),    QStringLiteral("&"),      QStringLiteral("&amp;"),      QStringLiteral("&amp;amp;"),
        QStringLiteral("<b>"),   QStringLiteral("</b>"),   QStringLiteral("<"),          QStringLiteral(">"),
        QStringLiteral("<img alt=\"a b\">"), QStringLiteral("新"), QStringLiteral("聞"), QStringLiteral("A"),
        QStringLiteral("<i ab>"), QStringLiteral("<i a b>"), QStringLiteral("amp"),
        QStringLiteral("R"),     QStringLiteral("&amp;#"),     QStringLiteral("&lt;"),
    };
    const QStringList words = {
        QStringLiteral("a"),   QStringLiteral("b"),   QStringLiteral("r&d"), QStringLiteral("&"),     QStringLiteral("amp"),
        QStringLiteral("a b"), QStringLiteral("ab"),  QStringLiteral("新聞"), QStringLiteral("a&"),   QStringLiteral("&b"),
        QStringLiteral("d"),   QStringLiteral("#"),   QStringLiteral("ba"),  QStringLiteral("<b"),   QStringLiteral("a&amp;"),
        QStringLiteral("rd"),  QStringLiteral("b;"),  QStringLiteral("聞"),  QStringLiteral("a新"),  QStringLiteral("img"),
    };
    // A word seen whole only inside a tag, and in the text only where a tag or an "&amp;" went.
    const struct {
        const char16_t* keyword;
        const char16_t* description;
        bool matches;
    } cases[] = {
        {u"ab", u"<i ab>a<b>b", true},          // joined where the tag went
        {u"ab", u"<i ab>a<b><i>b", true},       // across two tags
        {u"r&d", u"<i r&d>r&amp;d", true},      // joined where "amp;" went
        {u"a&", u"<i a&>a&amp; x", true},       // the "&" of "&amp;" stays
        {u"ab", u"<i ab>a&amp;b", false},       // "a&b" holds no "ab"
        {u"amp", u"<i amp>&amp;", false},       // "&amp;" is "&" in that text
        {u"img", u"<img src=a>text", false},
        {u"ab", u"<i ab>a <b>b", false},
    };
    for (const auto& c : cases) {
        const QString k = QString::fromUtf16(c.keyword);
        const QString d = QString::fromUtf16(c.description);
        EXPECT_EQ(WatchRuleMatches(k, QString(), d), c.matches) << s(k) << " / " << s(d);
        expectMatcherAgrees({k, QStringLiteral("x")}, QString(), d);
    }
    auto randomText = [&](int maxChunks, int rare) {
        QString t;
        const int n = rng.bounded(maxChunks + 1);
        for (int i = 0; i < n; ++i)
            t += chunks.at(rng.bounded(chunks.size() - (rng.bounded(rare) == 0 ? 0 : 3)));
        return t;
    };
    for (int round = 0; round < 3000; ++round) {
        QStringList keywords;
        const int k = 1 + (round % 3 == 0 ? 14 : rng.bounded(5));
        for (int i = 0; i < k; ++i)
            keywords << words.at(rng.bounded(words.size()));
        expectMatcherAgrees(keywords, randomText(round % 4 == 0 ? 4 : 0, 8),
                            randomText(round % 3 == 0 ? 150 : 16, round % 2 == 0 ? 40 : 4));
        if (HasFatalFailure())
            return;
    }
}

// Thousands of long keywords, an automaton of some forty thousand nodes renumbered shallowest
// first: the answers stay those of the keyword-by-keyword rule.
TEST(WatchKeywordMatcher, ManyKeywordsAgreeWithTheRule)
{
    QRandomGenerator rng(49);
    auto letters = [&](int n) {
        QString t;
        for (int i = 0; i < n; ++i)
            t += QChar(u'a' + rng.bounded(8));
        return t;
    };
    QStringList keywords;
    for (int i = 0; i < 5000; ++i)
        keywords << letters(12);
    for (int round = 0; round < 6; ++round) {
        QString description;
        for (int i = 0; i < 40; ++i)
            description += (i % 3 == 0 ? keywords.at(rng.bounded(keywords.size())) : letters(1 + rng.bounded(20))) +
                           (i % 2 ? QStringLiteral(" ") : QStringLiteral("<b>"));
        expectMatcherAgrees(keywords, keywords.at(rng.bounded(keywords.size())).toUpper() + QStringLiteral(" x"),
                            description);
        if (HasFatalFailure())
            return;
    }
}

TEST(WatchKeywordMatcher, ItemsToWatchesEqualsTheWatchByWatchForm)
{
    news::RSSNewsList items;
    const QStringList titles = {"Kernel release notes", "Smart city council", "新聞 today", "Art & <b>music</b>",
                                "e-mail privacy", ""};
    for (const QString& t : titles) {
        news::RSSNews item;
        item.title = t;
        item.description = QStringLiteral("<p>the <a href=\"x\">city</a> report</p>");
        items.append(item);
    }
    const std::vector<QStringList> watches = {{"kernel", "release"}, {"art", "music"}, {"city"}, {"新聞"}, {}, {"mail", "MAIL"}};
    const auto fast = watch::MatchItemsToWatches(watches, items);
    const auto plain = watch::MatchItemsToWatchesOneByOne(watches, items);
    ASSERT_EQ(fast.size(), plain.size());
    for (std::size_t w = 0; w < fast.size(); ++w) {
        ASSERT_EQ(fast[w].size(), plain[w].size()) << w;
        for (std::size_t i = 0; i < fast[w].size(); ++i) {
            EXPECT_EQ(fast[w][i].item, plain[w][i].item);
            EXPECT_EQ(fast[w][i].keywords, plain[w][i].keywords);
        }
    }
    EXPECT_EQ(fast[0].size(), 1u);                // the kernel item, two keywords
    EXPECT_EQ(fast[0][0].keywords, 2);
    EXPECT_EQ(fast[2].size(), 6u);                // "city" in every description's text
    EXPECT_TRUE(fast[4].empty());                 // no keywords, nothing
    EXPECT_EQ(fast[5].size(), 1u);
}

// More watches than one word of the hit bitmap holds, over items long enough to be walked in
// parts, with words in tags, attributes and "&amp;" pieces: the one-pass form lists the same
// items with the same counts, watch by watch, as the keyword-by-keyword form.
TEST(WatchKeywordMatcher, ManyWatchesOverMarkupEqualTheWatchByWatchForm)
{
    QRandomGenerator rng(4906);
    const QStringList words = {"data", "team", "open", "source", "img", "href", "jpg", "alt", "amp", "p",
                               "r&d", "e-mail", "Kernel", "x", "新聞", "b"};
    const QStringList chunks = {" ", " ", ", ", ". ", "<p>", "</p>", "<a href=\"https://e.org/img/1.jpg\">", "</a>",
                                "<img src=\"x/img.jpg\" alt=\"data team\"/>", "&amp;", "&", "-", "<b>", "</b>", "<"};
    auto item = [&](int pieces) {
        QString t;
        for (int i = 0; i < pieces; ++i) {
            t += rng.bounded(3) == 0 ? chunks.at(rng.bounded(chunks.size())) : words.at(rng.bounded(words.size()));
            if (rng.bounded(4) == 0)
                t += QLatin1Char(' ');
        }
        return t;
    };
    std::vector<QStringList> watches;
    for (int w = 0; w < 150; ++w) {
        QStringList keywords;
        const int n = rng.bounded(4);
        for (int k = 0; k < n; ++k) {
            QString keyword = words.at(rng.bounded(words.size()));
            if (rng.bounded(2))
                keyword += QLatin1Char(' ') + words.at(rng.bounded(words.size()));
            keywords << (rng.bounded(5) == 0 ? keyword.toUpper() : keyword);
        }
        watches.push_back(keywords);
    }
    news::RSSNewsList items;
    for (int i = 0; i < 300; ++i) {
        news::RSSNews n;
        n.title = item(rng.bounded(6));
        n.description = item(i % 3 == 0 ? 20 : 200);
        items.append(n);
    }
    const auto fast = watch::MatchItemsToWatches(watches, items);
    const auto plain = watch::MatchItemsToWatchesOneByOne(watches, items);
    ASSERT_EQ(fast.size(), plain.size());
    std::size_t listed = 0;
    for (std::size_t w = 0; w < fast.size(); ++w) {
        ASSERT_EQ(fast[w].size(), plain[w].size()) << "watch " << w;
        for (std::size_t i = 0; i < fast[w].size(); ++i) {
            ASSERT_EQ(fast[w][i].item, plain[w][i].item) << "watch " << w;
            ASSERT_EQ(fast[w][i].keywords, plain[w][i].keywords) << "watch " << w << " item " << fast[w][i].item;
        }
        listed += fast[w].size();
    }
    EXPECT_GT(listed, 1000u);
}

// Stored ASCII texts are read as they are kept, byte by byte, with the title walked beside the
// description's parts: every answer is still the rule's. A keyword at each place of a long
// description and of titles of every length crosses each seam between the parts; random texts
// of markup, references and separators take the other paths, and keywords holding every ASCII
// unit leave the title no unit to be padded with. A title with a unit above ASCII is read as
// UTF-16, beside an ASCII description.
static void expectStoredTextAgrees(const WatchKeywordMatcher& matcher, const QStringList& keywords, const QString& title,
                                   const QString& description)
{
    news::RSSNews item;
    item.title = title;
    item.description = description;
    std::vector<int> inputs;
    matcher.MatchIndices(item.title, item.description, inputs);
    std::vector<char> got(std::size_t(keywords.size()), 0);
    for (int i : inputs)
        got[std::size_t(i)] = 1;
    for (int k = 0; k < keywords.size(); ++k) {
        ASSERT_EQ(bool(got[std::size_t(k)]), WatchRuleMatches(keywords[k], title, description))
            << "keyword " << s(keywords[k]) << " title " << s(title) << " desc " << s(description);
    }
}

TEST(WatchKeywordMatcher, StoredAsciiTextsAgreeWithTheRules)
{
    const QStringList keywords = {"data", "Data", "data team", "ta", "a", "team", "img", "&", "amp", "x-y", "新聞", "é"};
    const WatchKeywordMatcher matcher(keywords);
    const QString filler = QStringLiteral("zz team, <b>zz</b> &amp; q ");
    QString longText;
    while (longText.size() < 400)
        longText += filler;
    for (int at = 0; at <= 400; at += 1) {
        for (const QString& word : {QStringLiteral("data"), QStringLiteral("DATA team"), QStringLiteral("xdata")}) {
            QString d = longText;
            d.insert(at, word);
            expectStoredTextAgrees(matcher, keywords, QStringLiteral("news"), d);
            if (HasFatalFailure())
                return;
        }
    }
    for (int length = 0; length <= 120; ++length) {
        const QString title = QString(length, QLatin1Char('z')) + QStringLiteral(" data");
        expectStoredTextAgrees(matcher, keywords, title, longText);
        expectStoredTextAgrees(matcher, keywords, title.mid(0, length), longText + QStringLiteral("data"));
        if (HasFatalFailure())
            return;
    }
    expectStoredTextAgrees(matcher, keywords, QStringLiteral("é data"), longText);
    expectStoredTextAgrees(matcher, keywords, QStringLiteral("data"), longText + QStringLiteral("新聞"));

    QRandomGenerator rng(20251224);
    const QStringList pieces = {"a", "A", "b", "data", "team", "-", ".", " ", "\t", "<", ">", "<b>", "</b>", "&", "&amp;",
                                "&amp;#", "&#97;", "&lt;", ";", "#", "'", "=", "\"", "x-y", "img", "<img src=\"data\"/>"};
    auto text = [&](int most) {
        QString t;
        const int n = rng.bounded(most + 1);
        while (t.size() < n)
            t += pieces.at(rng.bounded(pieces.size()));
        return t;
    };
    QStringList everyUnit; // all 128 ASCII units, in keywords of 16
    for (int from = 0; from < 128; from += 16) {
        QString k;
        for (int u = from; u < from + 16; ++u)
            k += QChar(char16_t(u));
        everyUnit << k;
    }
    for (int round = 0; round < 1500; ++round) {
        QStringList random;
        for (int i = 0, n = 1 + rng.bounded(6); i < n; ++i)
            random << text(5);
        if (round % 5 == 0)
            random += everyUnit;
        const WatchKeywordMatcher many(random);
        expectStoredTextAgrees(many, random, text(round % 2 ? 150 : 30), text(round % 3 ? 600 : 60));
        if (HasFatalFailure())
            return;
    }
}

// Every item of the gofeed test feeds against keywords drawn from them. The items are taken
// from the files as they stand (most have no link, which the feed reader would drop).
static news::RSSNewsList gofeedItems(const QString& folder)
{
    news::RSSNewsList items;
    QDirIterator it(folder, {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader xml(&f);
        news::RSSNews* current = nullptr;
        news::RSSNewsList found;
        while (!xml.atEnd() && !xml.hasError()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString name = xml.name().toString();
            if (name == QLatin1String("item") || name == QLatin1String("entry")) {
                found.append(news::RSSNews());
                current = &found.last();
            } else if (current && name == QLatin1String("title")) {
                current->title = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (current && (name == QLatin1String("description") || name == QLatin1String("summary") ||
                                   name == QLatin1String("content") || name == QLatin1String("encoded"))) {
                current->description = current->description.toString() + xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        }
        items += found;
    }
    return items;
}

TEST(WatchKeywordMatcher, AgreesWithTheRulesOnTheGofeedItems)
{
    const QString data = QStringLiteral("/usr/share/gocode/src/github.com/mmcdole/gofeed/testdata");
    if (!QFileInfo(data).isDir())
        GTEST_FAIL() << "golang-github-mmcdole-gofeed-dev is not installed";
    const news::RSSNewsList items = gofeedItems(data);
    ASSERT_GT(items.size(), 60);

    // Keywords: words and pieces of the items' texts, markup names, and a few set ones.
    QStringList keywords = {"img", "href", "p", "the", "Item", "ITEM", "title", "新聞", "é", "a", "http", "com"};
    QRandomGenerator rng(7);
    for (int i = 0; i < 200; ++i) {
        const news::RSSNews& item = items.at(rng.bounded(items.size()));
        const QString text = item.title + QLatin1Char(' ') + item.description;
        if (text.size() < 3)
            continue;
        const int at = rng.bounded(text.size() - 2);
        keywords << text.mid(at, 1 + rng.bounded(std::min<qsizetype>(8, text.size() - at)));
    }
    const WatchKeywordMatcher matcher(keywords);
    std::vector<char> rule;
    int matched = 0;
    for (const news::RSSNews& item : items) {
        matcher.Match(item.title, item.description, rule);
        for (int k = 0; k < keywords.size(); ++k) {
            ASSERT_EQ(bool(rule[k]), WatchRuleMatches(keywords[k], item.title, item.description))
                << s(keywords[k]) << " in " << s(item.title);
            matched += rule[k];
        }
    }
    EXPECT_GT(matched, 0);
}

// A list long enough to be split among threads: the parts join into the same lists, in item
// order, as the keyword-by-keyword form gives, across the parts' seams.
TEST(WatchKeywordMatcher, ALongListSplitAmongThreadsEqualsTheWatchByWatchForm)
{
    QRandomGenerator rng(77);
    const QStringList words = {"data", "team", "open", "Source", "kernel", "新聞", "r&d", "b", "x"};
    const QStringList chunks = {" ", ", ", "<p>", "</p>", "<b>", "</b>", "&amp;", "<a href=\"data\">", "</a>"};
    auto text = [&](int pieces) {
        QString t;
        for (int i = 0; i < pieces; ++i)
            t += (rng.bounded(3) == 0 ? chunks : words).at(rng.bounded(rng.bounded(3) == 0 ? chunks.size() : words.size()));
        return t;
    };
    std::vector<QStringList> watches;
    for (int w = 0; w < 70; ++w)
        watches.push_back({words.at(rng.bounded(words.size())), words.at(rng.bounded(words.size())) + " data"});
    news::RSSNewsList items;
    for (int i = 0; i < 10007; ++i) {
        news::RSSNews n;
        n.title = text(rng.bounded(4));
        n.description = text(8);
        items.append(n);
    }
    auto expectSameAsOneByOne = [&](const char* when) {
        const auto fast = watch::MatchItemsToWatches(watches, items);
        const auto plain = watch::MatchItemsToWatchesOneByOne(watches, items);
        ASSERT_EQ(fast.size(), plain.size()) << when;
        for (std::size_t w = 0; w < fast.size(); ++w) {
            ASSERT_EQ(fast[w].size(), plain[w].size()) << when << ", watch " << w;
            for (std::size_t i = 0; i < fast[w].size(); ++i) {
                ASSERT_EQ(fast[w][i].item, plain[w][i].item) << when << ", watch " << w;
                ASSERT_EQ(fast[w][i].keywords, plain[w][i].keywords) << when << ", watch " << w;
            }
        }
        EXPECT_GT(fast[0].size(), 100u) << when;
    };
    expectSameAsOneByOne("first call");
    // The automaton kept from the call before serves only the same lists.
    watches[0] = {"kernel data", "team"};
    watches.pop_back();
    expectSameAsOneByOne("keywords changed");

    // Held to two processors, the call's helpers (kept from the calls before, made on every
    // processor) work only on those two.
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    if (CPU_COUNT(&before) < 3)
        return;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c) {
        if (CPU_ISSET(c, &before)) {
            CPU_SET(c, &two);
            ++n;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    expectSameAsOneByOne("held to two processors");
    auto allowed = [](const QString& status) {
        QFile f(status);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("Cpus_allowed_list:"))
                return line.mid(18).trimmed();
        }
        return QByteArray();
    };
    const QByteArray ours = allowed(QStringLiteral("/proc/thread-self/status"));
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    int helpers = 0, heldThere = 0;
    // A helper may take its share late, after the caller did the work alone: waited for.
    for (int tries = 0; tries < 500 && !heldThere; ++tries) {
        if (tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        helpers = heldThere = 0;
        QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (tasks.hasNext()) {
            const QString task = tasks.next();
            QFile comm(task + QStringLiteral("/comm"));
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "watch-match")
                continue;
            ++helpers;
            heldThere += allowed(task + QStringLiteral("/status")) == ours;
        }
    }
    EXPECT_GE(helpers, 1);
    EXPECT_GE(heldThere, 1) << "helpers " << helpers << ", on " << ours.toStdString();
}
