/*
 * Checks the version numbers, the user agent and the file extension look-up against the build's
 * engine version, the running kernel and fixed tables. The user agent test builds its expected
 * text from the two version calls, so it covers the format and leaves the numbers to the tests
 * before it. Outputs of the calls under test start from values such as -1 or "stale", which shows
 * a call that writes nothing.
 */
#include "addrlib/url_util.h"
#include "addrlib/version_parse.h"
#include "zemtu_build_info.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace {

TEST(EnvironmentTexts, BrowserVersionIsTheRecordedEngineVersion)
{
    int expectMajor = 0, expectMinor = 0;
    // Both numbers must be read, or the test ends here instead of comparing with the initial
    // zeros.
    ASSERT_EQ(std::sscanf(ZEMTU_CHROMIUM_VERSION, "%d.%d", &expectMajor, &expectMinor), 2);
    std::int32_t major = -1, minor = -1;
    EXPECT_EQ(URLUtil_GetIEVersion(&major, &minor), 0);
    EXPECT_EQ(major, expectMajor);
    EXPECT_EQ(minor, expectMinor);
}

TEST(EnvironmentTexts, SystemVersionIsTheKernelMajorMinor)
{
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    int expectMajor = 0, expectMinor = 0;
    ASSERT_EQ(std::sscanf(names.release, "%d.%d", &expectMajor, &expectMinor), 2);
    std::int32_t major = -1, minor = -1;
    EXPECT_EQ(URLUtil_GetOSVersion(&major, &minor), 0);
    EXPECT_EQ(major, expectMajor);
    EXPECT_EQ(minor, expectMinor);
}

TEST(EnvironmentTexts, UserAgentKeepsItsFormat)
{
    std::int32_t ieMajor = 0, ieMinor = 0, osMajor = 0, osMinor = 0;
    URLUtil_GetIEVersion(&ieMajor, &ieMinor);
    URLUtil_GetOSVersion(&osMajor, &osMinor);
    // With engine 102.0 and kernel 6.1 the text ends in "MSIE 102.0; Windows NT 6.1)".
    const QString expected = QString::asprintf("Mozilla/4.0 (compatible; MSIE %d.%d; Windows NT %d.%d)",
                                               ieMajor, ieMinor, osMajor, osMinor);
    QString wide = QStringLiteral("replaced");
    EXPECT_EQ(URLUtil_GetUserAgent(wide), 0);
    EXPECT_EQ(wide, expected);
    QByteArray narrow("replaced");
    EXPECT_EQ(URLUtil_GetUserAgentA(narrow), 0);
    EXPECT_EQ(narrow, expected.toLatin1());
}

TEST(EnvironmentTexts, VersionTextsAreReadAsMajorDotMinor)
{
    struct Case {
        const char* text;
        bool ok;
        int major;
        int minor;
    };
    // The first two numbers count and what follows them is ignored; "7" has no minor and fails.
    // Failed rows expect 0 and 0, the values the outputs start with.
    const Case cases[] = {
        {"9.11.9600.17416", true, 9, 11}, {"6.1.0-18-amd64", true, 6, 1}, {"102.0.5005.177", true, 102, 0},
        {"7", false, 0, 0},               {"", false, 0, 0},               {"abc", false, 0, 0},
        {nullptr, false, 0, 0},
    };
    for (const Case& c : cases) {
        std::int32_t major = 0, minor = 0;
        EXPECT_EQ(addrlib::parseMajorMinor(c.text, major, minor), c.ok) << (c.text ? c.text : "null");
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
    }
}

struct ExtensionCase {
    const char* in;
    const char* out;
};

const ExtensionCase kExtensionCases[] = {
    {"http://host/dir/file.PDF?x=1#p", "PDF"},
    {"http://host/dir/file.html#a?b", "html"},
    {"http://host/dir/", ""},
    {"http://host/dir/file", ""},
    {"C:\\docs\\report.doc", "doc"},
    {"/home/u/docs\\x/report.doc", "doc"},
    {"http://host/page.php?u=a.b", "b"},
    {"http://host/a.php?u=http://x/y", ""},
    {"http://host/archive.tar.gz", "gz"},
    {"http://host/dir.d/file", ""},
    {"a.txt", ""},
    {"http://host/file.", ""},
    {"http://host/\xe4\xb8\xad\xe6\x96\x87.pdf", "pdf"},
    {"", ""},
};

// GoogleTest finds this through the argument's namespace and shows the row's address; without it a
// failure would print the struct's raw bytes.
void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.in; }

class ExtensionTable : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionTable, WideAndNarrow)
{
    const ExtensionCase& c = GetParam();
    QString wide = QStringLiteral("stale");
    URLUtil_GetFileExtension(QString::fromUtf8(c.in), wide);
    EXPECT_EQ(wide, QString::fromUtf8(c.out));
    QByteArray narrow("stale");
    URLUtil_GetFileExtensionA(QByteArray(c.in), narrow);
    EXPECT_EQ(narrow, QByteArray(c.out));
}

// The 14 rows become separate tests, numbered /0 to /13.
INSTANTIATE_TEST_SUITE_P(Addresses, ExtensionTable, ::testing::ValuesIn(kExtensionCases));

} // namespace
