/*
 * Checks cookie dates, the line format shared with curl, and a jar that takes cookies for an
 * address, answers which ones to send back, and merges its changes into a file. A pinned clock
 * makes every expiry predictable, and tests move it forward to let cookies run out. Several jars
 * over one path stand for separate users of the file: setting changes memory, saving merges those
 * changes with what the file holds, and loading brings in what others wrote.
 */
#include "platform/cookie_jar.h"
#include "tests/support/temp_home.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::Cookie;
using platform::CookieJar;

namespace {

constexpr std::int64_t kNow = 1735732800; // 2025-01-01 12:00:00 UTC

class CookieJarTest : public TempHomeTest {
protected:
    // The clock is set through a static call and so applies to all jars. It has to be pinned
    // before a test makes its first cookie, because a max-age is counted from it.
    void SetUp() override
    {
        TempHomeTest::SetUp();
        CookieJar::setClockForTesting(kNow);
    }
    void TearDown() override
    {
        // Set back before the base class cleans up, so that the pinned time does not leak into
        // later tests.
        CookieJar::setClockForTesting(0);
        TempHomeTest::TearDown();
    }
    QString jarPath() { return home().path("data/Zemtu/cookies.txt"); }
};

} // namespace

TEST(CookieDate, BrowserForms)
{
    // The weekday may be short, long or absent, and a year of 25 is read as 2025. A day the month
    // does not have is refused instead of rolling over into March, and a date without a time is no
    // date.
    struct Case {
        const char* text;
        std::int64_t expected; // -1: not a date
    } cases[] = {
        {"Wed,01-Jan-2025 12:00:00 GMT", kNow},
        {"Wed, 01 Jan 2025 12:00:00 GMT", kNow},
        {"Wednesday, 01-Jan-25 12:00:00 GMT", kNow},
        {"1 jan 2025 12:00:00", kNow},
        {"Thu, 01 Jan 2099 00:00:00 GMT", 4070908800}, // after 2038
        {"Wed, 31 Feb 2025 12:00:00 GMT", -1},
        {"Wed, 01 Jan 2025", -1},
        {"garbage", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        // An optional keeps "not a date" apart from any real time, so 1970 itself would stay
        // expressible.
        const auto t = platform::parseCookieDate(QString::fromLatin1(c.text));
        if (c.expected < 0)
            EXPECT_FALSE(t.has_value()) << c.text;
        else
            EXPECT_EQ(t.value_or(-1), c.expected) << c.text;
    }
}

TEST(CookieLine, RoundTripsInTheCurlFileFormat)
{
    Cookie c;
    c.domain = "example.com";
    c.includeSubdomains = true;
    c.path = "/a";
    c.secure = true;
    c.httpOnly = true;
    c.expires = kNow + 10;
    c.name = "sid";
    c.value = "x=y";
    // Seven fields separated by tabs. A cookie for subdomains gets a dot before its domain, and an
    // HTTP-only one gets the "#HttpOnly_" prefix. The expiry is 1735732800 + 10. The value holds a
    // "=", which needs no escaping here.
    const QString line = c.toNetscapeLine();
    EXPECT_EQ(line, "#HttpOnly_.example.com\tTRUE\t/a\tTRUE\t1735732810\tsid\tx=y");
    const auto back = Cookie::fromNetscapeLine(line);
    ASSERT_TRUE(back.has_value());
    // Writing the parsed cookie out again compares all fields at once.
    EXPECT_EQ(back->toNetscapeLine(), line);

    // A leading "#" marks a comment unless "HttpOnly_" follows it, so the reader cannot simply
    // skip every line that starts with one.
    EXPECT_FALSE(Cookie::fromNetscapeLine("# a comment").has_value());
    EXPECT_FALSE(Cookie::fromNetscapeLine("").has_value());
    EXPECT_FALSE(Cookie::fromNetscapeLine("host\tFALSE\t/\tFALSE\tnotanumber\tn\tv").has_value());
    EXPECT_FALSE(Cookie::fromNetscapeLine("host\tFALSE\t/").has_value());
    // Six fields are enough, as a line may end after the name when the value is empty. Three
    // fields are not.
    const auto noValue = Cookie::fromNetscapeLine("host\tFALSE\t/\tFALSE\t0\tn");
    ASSERT_TRUE(noValue.has_value());
    EXPECT_TRUE(noValue->value.isEmpty());
}

TEST_F(CookieJarTest, MatchesByHostPathSchemeAndExpiry)
{
    CookieJar jar(jarPath());
    EXPECT_TRUE(jar.setCookie("http://www.example.com/news/a.html", "a=1"));             // path /news
    EXPECT_TRUE(jar.setCookie("http://www.example.com/", "b=2; domain=.example.com; path=/"));
    EXPECT_TRUE(jar.setCookie("https://www.example.com/", "s=3; secure"));
    // The call accepts a cookie that has already expired, but no answer below contains it.
    EXPECT_TRUE(jar.setCookie("http://www.example.com/", "old=4; expires=Tue, 31 Dec 2024 00:00:00 GMT"));
    EXPECT_TRUE(jar.setCookie("http://www.example.com/", "m=5; max-age=60"));

    EXPECT_EQ(jar.cookiesForUrl("http://www.example.com/news/b.html"), "a=1; b=2; m=5");
    // The path /news covers /news/b.html but not /newsletter: a match has to end at a slash, not
    // just share the first letters.
    EXPECT_EQ(jar.cookiesForUrl("http://www.example.com/newsletter"), "b=2; m=5");
    EXPECT_EQ(jar.cookiesForUrl("https://www.example.com/"), "b=2; s=3; m=5");
    // The cookie with a domain is the only one that reaches another host. The others belong to the
    // host that set them.
    EXPECT_EQ(jar.cookiesForUrl("http://other.example.com/"), "b=2");
    EXPECT_EQ(jar.cookiesForUrl("http://example.org/"), "");

    // One second past the 60 of "m". The secure cookie is still valid but does not go to an http
    // address.
    CookieJar::setClockForTesting(kNow + 61);
    EXPECT_EQ(jar.cookiesForUrl("http://www.example.com/"), "b=2");

    // Replacing and deleting by expiry.
    EXPECT_TRUE(jar.setCookie("http://www.example.com/", "b=9; domain=example.com; path=/"));
    EXPECT_EQ(jar.cookiesForUrl("http://www.example.com/"), "b=9");
    EXPECT_TRUE(jar.setCookie("http://www.example.com/", "b=; domain=example.com; path=/; max-age=0"));
    EXPECT_EQ(jar.cookiesForUrl("http://www.example.com/"), "");
}

// Whether or not the site marked it secure, a cookie set over https is never sent in clear, and
// the file keeps it so.
TEST_F(CookieJarTest, ACookieSetOverHttpsGoesBackOnlyOverHttps)
{
    CookieJar jar(jarPath());
    ASSERT_TRUE(jar.setCookie("https://member.example.com/login", "sid=7; path=/; max-age=3600"));
    ASSERT_TRUE(jar.setCookie("https://member.example.com/", "wide=8; domain=example.com; path=/; max-age=3600"));
    ASSERT_TRUE(jar.save());
    CookieJar again(jarPath());
    ASSERT_TRUE(again.load());
    // The first jar still has the cookies in memory and the second read them from the file, so the
    // https restriction has to hold in both.
    for (const CookieJar* j : {&jar, &again}) {
        EXPECT_EQ(j->cookiesForUrl("https://member.example.com/x"), "sid=7; wide=8");
        EXPECT_EQ(j->cookiesForUrl("http://member.example.com/x"), "");
        EXPECT_EQ(j->cookiesForUrl("http://other.example.com/"), "");
        EXPECT_EQ(j->cookiesForUrl("https://other.example.com/"), "wide=8");
    }
}

TEST_F(CookieJarTest, RefusesWhatWouldBreakTheFileOrCrossSites)
{
    CookieJar jar(jarPath());
    // A site may set cookies for its own host or a domain above it, not for a foreign domain and,
    // as in the next case, not for a host below itself.
    EXPECT_FALSE(jar.setCookie("http://a.example.com/", "x=1; domain=other.com"));
    EXPECT_FALSE(jar.setCookie("http://a.example.com/", "x=1; domain=b.a.example.com"));
    // Tabs separate the fields of the file and line breaks its rows. If they were let in, the next
    // value could write a whole cookie for another site into the file.
    EXPECT_FALSE(jar.setCookie("http://a.example.com/", "x=1\t2"));
    EXPECT_FALSE(jar.setCookie("http://a.example.com/", "x=1\n.evil.com\tTRUE\t/\tFALSE\t0\tn\tv"));
    EXPECT_FALSE(jar.setCookie("http://a.example.com/", "novalue"));
    EXPECT_FALSE(jar.setCookie("http://a.example.com/", "=v"));
    // A plain http address may not set a secure cookie.
    EXPECT_FALSE(jar.setCookie("http://a.example.com/", "s=1; secure"));
    EXPECT_FALSE(jar.setCookie("not a url", "x=1"));
    // Refusing also means storing nothing, not even a part of the cookie.
    EXPECT_EQ(jar.netscapeLines().size(), 0);
}

TEST_F(CookieJarTest, FileUrlsUseTheLocalOrigin)
{
    // File addresses have no host for a cookie to belong to, so they are moved to one fixed host
    // and keep their path. Addresses of other schemes pass unchanged.
    EXPECT_EQ(CookieJar::cookieUrlFor("file:///"), "zemtu://temp/");
    EXPECT_EQ(CookieJar::cookieUrlFor("file:///C:/pages/a.htm"), "zemtu://temp/C:/pages/a.htm");
    EXPECT_EQ(CookieJar::cookieUrlFor("http://x/"), "http://x/");
    CookieJar jar(jarPath());
    // The blanks around "=" are dropped. The cookie gets the path "/" and so applies to all local
    // pages.
    EXPECT_TRUE(jar.setCookie("file:///", "TFS = 3"));
    EXPECT_EQ(jar.cookiesForUrl("file:///home/me/page.html"), "TFS=3");
    EXPECT_EQ(jar.cookiesForUrl("zemtu://temp/item.html"), "TFS=3");
    // Same scheme but another host, so the cookie is not sent.
    EXPECT_EQ(jar.cookiesForUrl("zemtu://store/news/1"), "");
}

TEST_F(CookieJarTest, PersistentCookiesSurviveAReloadInAPrivateFile)
{
    {
        CookieJar jar(jarPath());
        EXPECT_TRUE(jar.setCookie("http://example.com/", "keep=1; max-age=3600"));
        // Without an expiry the cookie lives as long as the jar. Saving keeps it out of the file
        // but does not drop it from memory.
        EXPECT_TRUE(jar.setCookie("http://example.com/", "session=2"));
        ASSERT_TRUE(jar.save());
        EXPECT_EQ(jar.cookiesForUrl("http://example.com/"), "keep=1; session=2");
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(jarPath()).constData(), &st), 0);
    // Cookies may stand for a login, so only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QByteArray text = testsupport::readFile(jarPath());
    EXPECT_TRUE(text.startsWith("# Netscape HTTP Cookie File\n"));
    // The expiry is stored as a point in time, 1735732800 + 3600, so the remaining life does not
    // start anew at each load.
    EXPECT_TRUE(text.contains("example.com\tFALSE\t/\tFALSE\t1735736400\tkeep\t1\n"));
    EXPECT_FALSE(text.contains("session"));

    CookieJar again(jarPath());
    // No load is called here: the jar reads its file by itself on first use.
    EXPECT_EQ(again.cookiesForUrl("http://example.com/"), "keep=1");
}

TEST_F(CookieJarTest, TwoJarsMergeTheirChanges)
{
    // Both jars exist before there is a file, so neither can know at the start what the other will
    // write.
    CookieJar first(jarPath());
    CookieJar second(jarPath());
    ASSERT_TRUE(first.setCookie("http://a.com/", "x=1; max-age=3600"));
    ASSERT_TRUE(first.setCookie("http://a.com/", "gone=1; max-age=3600"));
    ASSERT_TRUE(first.save());
    ASSERT_TRUE(second.setCookie("http://b.com/", "y=2; max-age=3600"));
    ASSERT_TRUE(second.save()); // keeps the cookies that first wrote
    // The save has also brought the first jar's cookies into this one's memory, so no separate
    // load is needed.
    EXPECT_EQ(second.cookiesForUrl("http://a.com/"), "x=1; gone=1");

    // The deletion has to be kept as a change of its own. If the cookie were merely forgotten in
    // memory, the merge would bring it back from the file.
    ASSERT_TRUE(first.setCookie("http://a.com/", "gone=; max-age=0"));
    ASSERT_TRUE(first.save()); // keeps y, removes only its own deletion
    ASSERT_TRUE(second.load());
    EXPECT_EQ(second.cookiesForUrl("http://a.com/"), "x=1");
    EXPECT_EQ(second.cookiesForUrl("http://b.com/"), "y=2");

    // A change not yet saved survives a load.
    ASSERT_TRUE(second.setCookie("http://b.com/", "z=3; max-age=3600"));
    ASSERT_TRUE(second.load());
    EXPECT_EQ(second.cookiesForUrl("http://b.com/"), "y=2; z=3");
}

TEST_F(CookieJarTest, CurlCookieListsBecomeChanges)
{
    CookieJar jar(jarPath());
    // The first line allows subdomains and has an expiry, the last is for one host and the
    // session, and the one between is skipped without stopping the rest.
    jar.applyNetscapeLines({"#HttpOnly_.example.com\tTRUE\t/\tFALSE\t1735736400\tsid\tabc",
                            "broken line",
                            "example.com\tFALSE\t/\tFALSE\t0\tsess\t1"});
    EXPECT_EQ(jar.cookiesForUrl("http://www.example.com/"), "sid=abc");
    EXPECT_EQ(jar.cookiesForUrl("http://example.com/"), "sid=abc; sess=1");
    EXPECT_EQ(jar.netscapeLines().size(), 2);
    ASSERT_TRUE(jar.save());
    CookieJar other(jarPath());
    // An expiry of 0 marks a session cookie, so "sess" did not reach the file.
    EXPECT_EQ(other.cookiesForUrl("http://example.com/"), "sid=abc");
}

TEST_F(CookieJarTest, UnreadableOrBrokenFilesLoseNothing)
{
    // A folder where the file should be: it cannot be read, and save refuses to replace it.
    ASSERT_TRUE(QDir().mkpath(jarPath()));
    CookieJar jar(jarPath());
    EXPECT_TRUE(jar.setCookie("http://a.com/", "x=1; max-age=60"));
    EXPECT_FALSE(jar.load());
    EXPECT_FALSE(jar.save());
    EXPECT_EQ(jar.cookiesForUrl("http://a.com/"), "x=1"); // still held in memory
    ASSERT_TRUE(QDir(jarPath()).removeRecursively());

    // Lines that are no cookies are skipped, the good ones kept.
    ASSERT_TRUE(testsupport::writeFile(jarPath(), QByteArray("\x01\x02garbage\n")
                                                      + "a.com\tFALSE\t/\tFALSE\t1735736400\tok\t1\r\n"
                                                      + "a.com\tFALSE\t/\tFALSE\t1\texpired\t1\n"));
    CookieJar broken(jarPath());
    EXPECT_EQ(broken.cookiesForUrl("http://a.com/"), "ok=1");
}

TEST_F(CookieJarTest, GlobalJarFollowsTheDataRoot)
{
    EXPECT_EQ(CookieJar::globalFilePath(), home().dataHome() + "/Zemtu/cookies.txt");
    const QString root = home().path("elsewhere");
    CookieJar::setDataRoot(root);
    // The global jar takes its path from the current root, so a change of the root has to reach it
    // even if it was used before.
    EXPECT_EQ(CookieJar::global().filePath(), root + "/cookies.txt");
    ASSERT_TRUE(CookieJar::global().setCookie("http://g.com/", "g=1; max-age=60"));
    ASSERT_TRUE(CookieJar::global().save());
    EXPECT_TRUE(QFileInfo(root + "/cookies.txt").isFile());
    // This jar outlives the test, so its cookie is cleared and the root set back, or later tests
    // would find both.
    CookieJar::global().clear();
    ASSERT_TRUE(CookieJar::global().save());
    CookieJar::setDataRoot({});
}
