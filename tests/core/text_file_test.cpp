/*
 * Feeds exact bytes to the text file reader and exact strings to the writer, then compares what
 * comes out. The reader picks the encoding from the mark at the start of the file and accepts CR,
 * LF and CR LF as line ends; the writer puts out UTF-8 behind a mark. The fixture's helpers do one
 * whole pass through a file in the temporary home, and the last tests cover the round trip and
 * paths that cannot be opened.
 */
#include "core/text_file.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

using namespace core;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

QString u16(const char16_t* text)
{
    return QString::fromUtf16(text);
}

class TextFileTest : public TempHomeTest {
protected:
    // Writes the bytes to a file and reads it back with ReadAll.
    QString readAll(const QByteArray& bytes, const QString& separator = "\r\n",
                    CTextFileBase::TextEncoding* encoding = nullptr)
    {
        const QString path = home().path("in.txt");
        EXPECT_TRUE(writeFile(path, bytes));
        CTextFileRead reader(path);
        if (encoding)
            *encoding = reader.GetEncoding();
        QString text;
        EXPECT_TRUE(reader.ReadAll(text, separator));
        return text;
    }
    QStringList readLines(const QByteArray& bytes)
    {
        const QString path = home().path("lines.txt");
        EXPECT_TRUE(writeFile(path, bytes));
        CTextFileRead reader(path);
        QStringList lines;
        QString line;
        while (reader.ReadLine(line))
            lines << line;
        return lines;
    }
    QByteArray written(const QString& text)
    {
        const QString path = home().path("out.txt");
        {
            // The writer's destructor closes the file; without this block readFile would run while
            // it is still open.
            CTextFileWrite writer(path);
            writer.Write(text);
        }
        return readFile(path);
    }
};

} // namespace

TEST_F(TextFileTest, EncodingFromTheByteOrderMark)
{
    struct Case {
        // Contents with zero bytes carry an explicit length, because a plain literal would end at
        // the first zero: 2 bytes of mark and two units of 2 bytes make 6. Files without a full
        // mark report Ansi, yet here they decode as UTF-8 where valid and as Latin-1 otherwise.
        QByteArray bytes;
        CTextFileBase::TextEncoding encoding;
        QString text;
    };
    const Case cases[] = {
        {"\xFF\xFE", CTextFileBase::Utf16LittleEndian, ""},
        {QByteArray("\xFF\xFE" "a\0\xC4\0", 6), CTextFileBase::Utf16LittleEndian, u16(u"a\u00C4")},
        {QByteArray("\xFE\xFF\0a\x20\xAC", 6), CTextFileBase::Utf16BigEndian, u16(u"a\u20AC")},
        {"\xEF\xBB\xBF" "caf\xC3\xA9", CTextFileBase::Utf8, u16(u"caf\u00E9")},
        {"\xEF\xBB\x41", CTextFileBase::Ansi, u16(u"\u00EF\u00BBA")}, // not UTF-8: Latin-1
        {"caf\xC3\xA9", CTextFileBase::Ansi, u16(u"caf\u00E9")},       // no mark, valid UTF-8
        {"\xEF", CTextFileBase::Ansi, u16(u"\u00EF")},
        {"", CTextFileBase::Ansi, ""},
    };
    for (const Case& c : cases) {
        CTextFileBase::TextEncoding encoding = CTextFileBase::Ansi;
        EXPECT_EQ(readAll(c.bytes, "\r\n", &encoding), c.text) << c.bytes.toHex().constData();
        EXPECT_EQ(encoding, c.encoding) << c.bytes.toHex().constData();
    }
}

TEST_F(TextFileTest, AnsiFilesUseTheCodePageOfTheUiLanguage)
{
    // The bytes below are not valid UTF-8, so the provider's code page decides. The empty provider
    // afterwards brings back 65001, UTF-8, which the other tests rely on.
    setAnsiCodePageProvider([] { return 1251; });
    const QString text = readAll("\xCF\xF0\xE8\xE2\xE5\xF2");
    setAnsiCodePageProvider({});
    EXPECT_EQ(text, QString::fromUtf8("Привет"));
    EXPECT_EQ(ansiCodePage(), 65001);
}

TEST_F(TextFileTest, LineEnds)
{
    EXPECT_EQ(readAll("a\r\nb"), "a\r\nb");
    EXPECT_EQ(readAll("a\r\nb\r\n"), "a\r\nb\r\n");
    EXPECT_EQ(readAll("a\nb"), "a\r\nb");
    EXPECT_EQ(readAll("a\rb", "|"), "a|b");
    EXPECT_EQ(readLines("a\n\rb"), (QStringList{"a", "", "b"}));   // LF CR ends two lines
    EXPECT_EQ(readLines("a\r\rb"), (QStringList{"a", "", "b"}));
    EXPECT_EQ(readLines("\nb"), (QStringList{"", "b"}));
    // A file has one line more than it has line ends, so an empty file gives one empty line and a
    // closing line end is followed by an empty line.
    EXPECT_EQ(readLines(""), (QStringList{""}));
    EXPECT_EQ(readLines("x\n"), (QStringList{"x", ""}));
    // The 10 bytes are the mark and four units; CR and LF are matched as 16-bit units and together
    // end one line.
    EXPECT_EQ(readLines(QByteArray("\xFF\xFE" "a\0\r\0\n\0b\0", 10)), (QStringList{"a", "b"}));
    EXPECT_EQ(readLines("\xEF\xBB\xBF" "\xC3\xA4\r\n\xE2\x82\xAC"),
              (QStringList{u16(u"\u00E4"), u16(u"\u20AC")}));
}

TEST_F(TextFileTest, LongLinesAndLargeFilesCrossTheBuffer)
{
    const QByteArray line(3000, 'x');
    EXPECT_EQ(readLines(line + "\n" + line), (QStringList{QString(line), QString(line)}));

    // Multi-byte sequences and a surrogate pair split over the 1024-byte buffer.
    QByteArray bytes = "\xEF\xBB\xBF" + QByteArray(1020, 'a') + "\xF0\x9F\x98\x80" + "\xE2\x82\xAC";
    // 3 bytes of mark and 1020 letters make 1023, so the first byte of the four-byte character
    // ends the first buffer and the other three open the second.
    EXPECT_EQ(readAll(bytes), QString(1020, 'a') + u16(u"\U0001F600\u20AC"));
}

TEST_F(TextFileTest, Utf8FourByteSequencesAndMalformedInput)
{
    // The mark added below fixes the encoding as UTF-8, so bad bytes cannot fall back to Latin-1.
    // A sequence that begins well but is cut short gives one U+FFFD, as with E2 82; bytes that fit
    // no sequence give one each, so E0 80 AF gives three.
    const std::pair<QByteArray, QString> cases[] = {
        {"\xF0\x9F\x98\x80", u16(u"\U0001F600")},         // one pair, not four U+FFFD
        {"\xF4\x8F\xBF\xBF", u16(u"\U0010FFFF")},
        {"\xF4\x90\x80\x80", u16(u"\uFFFD\uFFFD\uFFFD\uFFFD")}, // above U+10FFFF
        {"\x80", u16(u"\uFFFD")},                         // lone continuation
        {"\xC3" "A", u16(u"\uFFFDA")},                    // the next byte starts afresh
        {"\xE2\x82", u16(u"\uFFFD")},                     // cut off by the end
        {"\xC0\xAF", u16(u"\uFFFD\uFFFD")},               // overlong
        {"\xE0\x80\xAF", u16(u"\uFFFD\uFFFD\uFFFD")},
        {"\xFF" "b", u16(u"\uFFFDb")},
        {"\xF0\x9F\x98" "\n" "z", u16(u"\uFFFD\r\nz")},  // a line end is never swallowed
    };
    for (const auto& [body, text] : cases)
        EXPECT_EQ(readAll("\xEF\xBB\xBF" + body), text) << body.toHex().constData();
    // An odd byte at the end of a UTF-16 file.
    EXPECT_EQ(readAll(QByteArray("\xFF\xFE" "a\0b", 5)), u16(u"a\uFFFD"));
}

TEST_F(TextFileTest, WriterWritesRealUtf8)
{
    // Strings hold UTF-16, so the writer has to join a surrogate pair into one four-byte sequence.
    // A half without its partner becomes U+FFFD, and the x after it is kept.
    const std::pair<QString, QByteArray> cases[] = {
        {"", ""},
        {u16(u"\u00C4"), "\xC3\x84"},
        {u16(u"\u20AC"), "\xE2\x82\xAC"},
        {"abc\r\n", "abc\r\n"},
        {u16(u"\U0001F600"), "\xF0\x9F\x98\x80"},
        {QString(QChar(0xD83D)) + "x", "\xEF\xBF\xBDx"}, // lone high surrogate
        {QString(QChar(0xDE00)), "\xEF\xBF\xBD"},        // lone low surrogate
    };
    for (const auto& [text, body] : cases)
        EXPECT_EQ(written(text), "\xEF\xBB\xBF" + body) << text.toStdString();
}

TEST_F(TextFileTest, WriterRoundTripsThroughTheReader)
{
    QString text;
    // A round adds 5 units, or 1 + 2 + 3 + 4 = 10 bytes, so the first line has 3500 units in 7000
    // bytes, far more than one buffer.
    for (int i = 0; i < 700; ++i)
        text += u16(u"a\u00E4\u20AC\U0001F600");
    const QString path = home().path("round.txt");
    {
        CTextFileWrite writer(path);
        ASSERT_TRUE(writer.IsOpen());
        writer.Write(text.left(5)); // a pair split across two writes: "a ä € <high>"
        writer.Write(text.mid(5));
        writer.Write("\r\nend");
        writer.Close();
        writer.Close(); // a second close does nothing
        EXPECT_FALSE(writer.WriteFailed());
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CTextFileRead reader(path);
    EXPECT_EQ(reader.GetEncoding(), CTextFileBase::Utf8);
    QString line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, text);
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "end");
    // The text stops without a line end, so no empty line follows the last one.
    EXPECT_FALSE(reader.ReadLine(line));
}

TEST_F(TextFileTest, FilesThatCannotBeOpened)
{
    CTextFileRead missing(home().path("missing.txt"));
    EXPECT_FALSE(missing.IsOpen());
    QString line = "unchanged";
    EXPECT_FALSE(missing.ReadLine(line));
    QString text;
    EXPECT_FALSE(missing.ReadAll(text, "\r\n"));

    // A folder stands where the file must be created.
    const QString blocked = home().path("blocked");
    // A folder blocks the creation for root as well, unlike a missing permission. Write and Close
    // must then do nothing and leave the folder in place.
    QDir().mkpath(blocked);
    CTextFileWrite writer(blocked);
    EXPECT_FALSE(writer.IsOpen());
    writer.Write("discarded");
    writer.Close();
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    CTextFileRead folder(blocked);
    EXPECT_FALSE(folder.ReadAll(text, "\r\n"));

    // Truncating an existing file.
    const QString existing = home().path("existing.txt");
    ASSERT_TRUE(writeFile(existing, "old old old"));
    {
        CTextFileWrite over(existing);
        over.Write("new");
    }
    // The old 11 bytes are longer than the new 6, so a file that was not truncated would show
    // leftovers.
    EXPECT_EQ(readFile(existing), "\xEF\xBB\xBFnew");
}
