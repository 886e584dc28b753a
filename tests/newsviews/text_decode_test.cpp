// The text page's decoding of a downloaded or stored page: the code page the answer named, else
// the page's meta charset, else the code page of the user's locale, else the probe of the bytes.
#include "core/shared_utils.h"
#include "newsviews/text_generator.h"
#include "platform/codepage.h"
#include "setupkit/kavano.h"

#include <gtest/gtest.h>

namespace {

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
    ASSERT_GT(Kavano_getCodePage(1049), 0) << "the locale table names no code page for Russian";
    struct Case {
        const char* name;
        QByteArray bytes;
        int declared;
        std::uint16_t locale;
        QString expected;
    };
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

} // namespace
