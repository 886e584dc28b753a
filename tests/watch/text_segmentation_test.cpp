// Phrase splitting and CJK key texts: the cases of the phrase rules, and real CJK text from
// Debian's Chinese fortunes and Chinese and Japanese manual pages.
#include "watch/text_segmentation.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Drops the empty phrases and keeps the order of the rest, so that the tables compare words only.
// Where empty phrases do appear is pinned down separately in EmptyPhrasesAndEmptyText.
QStringList nonEmpty(const QStringList& phrases)
{
    QStringList out;
    for (const QString& p : phrases) {
        if (!p.isEmpty())
            out << p;
    }
    return out;
}

struct PhraseCase {
    const char* text;
    QStringList phrases; // empty phrases left out
};

TEST(SplitIntoPhrases, TableOfCases)
{
    // Text in typographic quotes or brackets comes out first as a phrase of its own. Quoted words
    // also stay in the sentence around them, while bracketed words are taken out of it: "before
    // (inside) after" gives "inside", then "before after". After a bracket that never closes, the
    // rest is dropped. In CJK text a Latin run of two letters stays in the phrase, and a run of
    // three is split off.
    const PhraseCase cases[] = {
        {"ABC-DEF 10:30 U.S. Smith's", {"ABC-DEF 10:30 U.S. Smith's"}},
        {"ABC - DEF", {"ABC", "DEF"}},
        {"Mr. Smith", {"Mr. Smith"}},
        {"Hello Mr. Smith", {"Hello Mr", "Smith"}},
        {"3.5", {"3.5"}},
        {"Hello world. Next", {"Hello world", "Next"}},
        {"中文AB中文", {"中文AB中文"}},
        {"中文ABC中文", {"中文", "ABC", "中文"}},
        {"see “quoted words” here", {"quoted words", "see quoted words here"}},
        {"before (inside) after", {"inside", "before after"}},
        {"open (never closed", {"open"}},
        {"中文（括号）文字", {"括号", "中文文字"}},
        {"第一。第二", {"第一", "第二"}},
        {"臺北", {"台北"}},
        {"don't stop", {"dont stop"}},
        {"it's", {"it's"}},
    };
    for (const PhraseCase& c : cases) {
        const QStringList got = nonEmpty(watch::SplitIntoPhrases(QString::fromUtf8(c.text)));
        // The bars in the failure message show where the phrases were cut, which a plain join
        // would hide.
        EXPECT_EQ(got, c.phrases) << c.text << " -> " << got.join(QLatin1Char('|')).toStdString();
    }
}

TEST(SplitIntoPhrases, EmptyPhrasesAndEmptyText)
{
    // A null text gives an empty list, not a list with one empty phrase in it.
    EXPECT_TRUE(watch::SplitIntoPhrases(QString()).isEmpty());
    // Two separators in a row in a CJK run give an empty phrase between them.
    EXPECT_EQ(watch::SplitIntoPhrases(QString::fromUtf8("中文。。文字")),
              (QStringList{QString::fromUtf8("中文"), QString(), QString::fromUtf8("文字")}));
    // A leading double quote gives an empty first phrase.
    const QStringList quoted = watch::SplitIntoPhrases(QStringLiteral("\"Hello"));
    // Fatal, because first() and last() must not be called on an empty list.
    ASSERT_FALSE(quoted.isEmpty());
    EXPECT_TRUE(quoted.first().isEmpty());
    EXPECT_EQ(quoted.last(), "Hello");
}

TEST(SplitIntoPhrases, LettersAreUnicodeLettersWhateverTheLocale)
{
    // A period after one Greek or Cyrillic letter is an abbreviation, as after a Latin one.
    EXPECT_EQ(nonEmpty(watch::SplitIntoPhrases(QString::fromUtf8("Α.Β. test"))), QStringList{QString::fromUtf8("Α.Β. test")});
    EXPECT_EQ(nonEmpty(watch::SplitIntoPhrases(QString::fromUtf8("Ж.Д. и"))), QStringList{QString::fromUtf8("Ж.Д. и")});
}

TEST(SplitIntoPhrases, SurrogatePairsStayWhole)
{
    // U+20BB7 between CJK characters and before a Latin run.
    const QString text = QString::fromUtf8("中𠮷文 a𠮷b 中文𠮷ABC");
    // U+20BB7 takes two UTF-16 units in a QString, so a cutter that steps unit by unit could put
    // its halves in different phrases.
    for (const QString& p : watch::SplitIntoPhrases(text)) {
        for (qsizetype i = 0; i < p.size(); ++i) {
            if (p[i].isHighSurrogate()) {
                // The bounds test comes first, so p[i + 1] is not read past the end when a high
                // half is the last unit.
                EXPECT_TRUE(i + 1 < p.size() && p[i + 1].isLowSurrogate()) << p.toStdString();
            }
            // The opposite check is needed as well: a phrase that begins with a stray low half has
            // no high half to trip the test above.
            if (p[i].isLowSurrogate()) {
                EXPECT_TRUE(i > 0 && p[i - 1].isHighSurrogate()) << p.toStdString();
            }
        }
    }
}

TEST(MakeCjkKeyText, NumeralsLettersAndPunctuation)
{
    // A run of Latin letters shrinks to its first letter, and a space starts a new run, so "  ab
    // cd  " gives "ac". The ideographic comma is removed without ending the run: "AB、CD中" gives
    // "A中", with no letter for CD. Chinese numerals become ASCII digits, but full-width digits
    // stay as they are.
    struct Case {
        const char* text;
        const char* key;
    } cases[] = {
        {"第三屆ABC大會", "第3屆A大會"},
        {"《新聞》、報導", "新聞報導"},
        {"零二臺", "02台"},
        {"AB、CD中", "A中"},
        {"  ab cd  ", "ac"},
        {"１２ｘ", "１２ｘ"},
    };
    for (const Case& c : cases) {
        QStringList list;
        // Starts at a value no key can have, so the check below fails if the call leaves it
        // unwritten.
        int length = -1;
        const QString text = QString::fromUtf8(c.text);
        // The last argument counts UTF-16 units, as QString::size() does, not whole characters.
        EXPECT_EQ(watch::MakeCjkKeyText(text, list, length, int(text.size())), 1);
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list.last(), QString::fromUtf8(c.key)) << c.text;
        EXPECT_EQ(length, list.last().size());
    }
    // Only `count` characters are read, and a pair cut by the count is dropped whole.
    QStringList list;
    int length = 0;
    // The list is shared with the next call, so last() is what picks out the key just made.
    watch::MakeCjkKeyText(QString::fromUtf8("中文字"), list, length, 2);
    EXPECT_EQ(list.last(), QString::fromUtf8("中文"));
    // This text has three units: one for the first character and two for the pair. A count of 2
    // ends between the halves, and the key keeps the first character only.
    watch::MakeCjkKeyText(QString::fromUtf8("中𠮷"), list, length, 2);
    EXPECT_EQ(list.last(), QString::fromUtf8("中"));
}

TEST(CharacterTests, DigitsAndNumerals)
{
    EXPECT_TRUE(watch::IsDigitChar('7'));
    EXPECT_TRUE(watch::IsDigitChar(0xFF19));
    EXPECT_FALSE(watch::IsDigitChar(0x4E00));
    EXPECT_TRUE(watch::IsNumeralChar(0x5341));
    EXPECT_FALSE(watch::IsNumeralChar(0x96F6)); // zero is no numeral character
    // Preset to a letter that is no digit, so that a written result can be told from an untouched
    // one.
    QChar out = QLatin1Char('x');
    EXPECT_TRUE(watch::ChineseNumeralToDigit(QChar(0x96F6), out));
    EXPECT_EQ(out, QLatin1Char('0'));
    out = QLatin1Char('x');
    // 0x5341 passes IsNumeralChar but has no single digit to stand for it. The conversion then
    // returns false and must leave the output alone.
    EXPECT_FALSE(watch::ChineseNumeralToDigit(QChar(0x5341), out));
    EXPECT_EQ(out, QLatin1Char('x'));
}

// ---- real CJK text -------------------------------------------------------------------------

QString readUtf8(const QString& path)
{
    QFile f(path);
    // A file that can't be opened reads as empty text, which debianCjkTexts skips.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A gzipped manual page, uncompressed by gzip (no shell).
QString readGzip(const QString& path)
{
    QProcess gz;
    gz.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
    // False both when gzip could not be started and when it is still running after 30 seconds.
    if (!gz.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(gz.readAllStandardOutput());
}

QStringList debianCjkTexts()
{
    QStringList texts;
    for (const char* f : {"/usr/share/games/fortunes/chinese.u8", "/usr/share/games/fortunes/tang300.u8",
                          "/usr/share/games/fortunes/song100.u8"}) {
        const QString t = readUtf8(QString::fromLatin1(f));
        if (!t.isEmpty())
            texts << t;
    }
    for (const char* dir : {"/usr/share/man/zh_CN/man1", "/usr/share/man/zh_TW/man1", "/usr/share/man/ja/man1"}) {
        QDirIterator it(QString::fromLatin1(dir), {QStringLiteral("*.gz")});
        QStringList files;
        while (it.hasNext())
            files << it.next();
        // QDirIterator promises no order, so without the sort the 40 pages picked below could
        // differ between machines.
        files.sort();
        // At most 40 pages per directory keep the run short; mid() copes with shorter lists, and a
        // missing directory adds nothing.
        for (const QString& f : files.mid(0, 40))
            texts << readGzip(f);
    }
    return texts;
}

TEST(CjkText, DebianFortunesAndManualPagesRunThroughTheCutters)
{
    const QStringList texts = debianCjkTexts();
    // The fortunes give three texts at most, so reaching four takes at least one manual page.
    ASSERT_GE(texts.size(), 4) << "fortunes-zh, manpages-zh and manpages-ja must be installed";
    qsizetype phrases = 0, cjkPhrases = 0;
    for (const QString& text : texts) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            for (const QString& p : watch::SplitIntoPhrases(line)) {
                ++phrases;
                if (watch::ContainsCjk(p))
                    ++cjkPhrases;
                // Holds for empty phrases too: no phrase may keep white space at either end.
                EXPECT_EQ(p, p.trimmed());
            }
            QStringList keys;
            int length = 0;
            watch::MakeCjkKeyText(line, keys, length, int(line.size()));
            // A key only drops or replaces characters, so it can't outgrow its line.
            EXPECT_LE(length, line.size());
        }
    }
    // Guards against a run that passes because hardly any CJK text was read.
    EXPECT_GT(cjkPhrases, 1000);
    // Strictly greater, so phrases without CJK characters must have turned up as well.
    EXPECT_GT(phrases, cjkPhrases);
}

} // namespace
