// The text page's decoding of a downloaded or stored page: the code page the answer named, else
// the page's meta charset, else the code page of the user's locale, else the probe of the bytes;
// and the same order when the item view and the editor take a stored page file.
#include "core/shared_utils.h"
#include "newsviews/base_html_edit_view.h"
#include "newsviews/base_web_view.h"
#include "newsviews/text_generator.h"
#include "platform/codepage.h"
#include "setupkit/kavano.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks which source decides the code page, by giving the later sources in the order a different
// answer that would show in the result. The startup locale and the locale table are global, and
// the tests change both: SetUp remembers the locale and creates the table, TearDown puts them
// back. The first test decodes bytes directly; the second writes page files and has the item view
// and the editor detect their charset.
class TextPageDecode : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_locale = core::StartupLocaleId();
        Kavano_CreateLCIDTable();
    }
    void TearDown() override
    {
        core::SetStartupLocaleId(m_locale);
        Kavano_ReleaseLCIDTable();
    }
    std::uint16_t m_locale = 1033;
};

TEST_F(TextPageDecode, DeclaredThenMetaThenLocaleThenProbe)
{
    const QString russian = QStringLiteral("Привет, мир: новости гавани");
    const QString greek = QStringLiteral("Καλημέρα κόσμε");
    const QByteArray cp1251 = platform::codepage::fromUtf16(russian, 1251);
    const QByteArray cp1253 = platform::codepage::fromUtf16(greek, 1253);
    ASSERT_FALSE(cp1251.isEmpty());
    // If the table had no entry for Russian, the locale cases below could not show that the locale
    // was used.
    ASSERT_GT(Kavano_getCodePage(1049), 0) << "the locale table names no code page for Russian";
    struct Case {
        const char* name;
        QByteArray bytes;
        int declared;
        std::uint16_t locale;
        QString expected;
    };
    // A declared value of -1 means that the answer named no code page. In the second row the
    // locale 1049 would give 1251, so Greek text proves that the meta charset wins. The tag itself
    // is ASCII and stays in the decoded text.
    const Case cases[] = {
        {"the answer's code page", cp1251, 1251, 1033, russian},
        {"the meta charset", "<meta charset=\"windows-1253\">" + cp1253, -1, 1049, QStringLiteral("<meta charset=\"windows-1253\">") + greek},
        {"the user's locale", cp1251, -1, 1049, russian},
        {"the locale of another script", cp1253, -1, 1032, greek},
        {"UTF-8 under its own meta", "<meta charset=\"utf-8\">" + russian.toUtf8(), -1, 1032,
         QStringLiteral("<meta charset=\"utf-8\">") + russian},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::SetStartupLocaleId(c.locale);
        EXPECT_EQ(newsviews::DecodeTextPageBytes(c.bytes, c.declared), c.expected);
    }
    // Without the locale table the bytes are probed.
    Kavano_ReleaseLCIDTable();
    core::SetStartupLocaleId(1033);
    EXPECT_EQ(newsviews::DecodeTextPageBytes(russian.toUtf8(), -1), russian);
    EXPECT_TRUE(newsviews::DecodeTextPageBytes(QByteArray(), -1).isEmpty());
}

TEST_F(TextPageDecode, PageFilesTakeTheirMetaThenTheLocaleThenTheProbe)
{
    QTemporaryDir dir;
    // Writes a page file and returns its path. The QFile closes when the lambda ends, so the bytes
    // are on disk before a view reads them.
    const auto file = [&](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return path;
    };
    const QByteArray russian = platform::codepage::fromUtf16(QStringLiteral("Привет, мир"), 1251);
    const QString declared = file("declared.html", "<meta charset=\"iso-8859-2\"><p>x</p>");
    const QString undeclared = file("undeclared.html", "<p>" + russian + "</p>");
    struct Case {
        const char* name;
        QString path;
        std::uint16_t locale;
        bool table;
        int codePage;
        bool guessed;
    };
    // The values -2 and -3 are marks of this table, not code pages: -2 expects the probe's answer
    // and -3 expects no change. The first row keeps the Russian locale, so 28592 can only come
    // from the meta charset.
    const Case cases[] = {
        {"the meta charset", declared, 1049, true, 28592, false},
        {"the user's locale", undeclared, 1049, true, 1251, true},
        {"no locale table: the probe", undeclared, 1049, false, -2, true},
        {"a file that cannot be read", dir.filePath(QStringLiteral("missing.html")), 1049, true, -3, false},
    };
    // Both views serve all rows, so each row starts with the code page and guessed file the one
    // before it left.
    newsviews::CBaseWebView web;
    newsviews::CBaseHtmlEditView editor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::SetStartupLocaleId(c.locale);
        // Only this row runs without the table; it is created again at the end of the loop for the
        // rows that follow.
        if (!c.table)
            Kavano_ReleaseLCIDTable();
        const int webBefore = web.GetCodePage();
        EXPECT_EQ(web.DetectFileCharset(c.path), c.guessed);
        EXPECT_EQ(editor.DetectFileCharset(c.path), c.guessed);
        // The unreadable file comes after a guessed one, so the empty path also shows that the old
        // guess is cleared.
        EXPECT_EQ(web.GuessedCharsetFile(), c.guessed ? c.path : QString());
        if (c.codePage == -3) { // nothing read: the code page stays
            EXPECT_EQ(web.GetCodePage(), webBefore);
        } else if (c.codePage == -2) { // the probe of the bytes, each with its own list
            // The row before left 1251 in both views. Any other value shows that neither that nor
            // the Russian locale was used; the exact answer is left to the probe.
            EXPECT_NE(web.GetCodePage(), 1251);
            EXPECT_NE(editor.GetCodePage(), 1251);
        } else {
            EXPECT_EQ(web.GetCodePage(), c.codePage);
            EXPECT_EQ(editor.GetCodePage(), c.codePage);
        }
        if (!c.table)
            Kavano_CreateLCIDTable();
    }
}

} // namespace
