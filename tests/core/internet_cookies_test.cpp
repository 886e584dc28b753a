/*
 * Checks cookie storage and lookup by URL, the text forms of cookie URLs and expiry times, and the
 * start of a helper program. Cookies go through the process-wide CookieJar, which keeps them in a
 * file under GGLOBALPATH. The fixture therefore points that setting at a temporary folder before a
 * test and empties the jar afterwards. A fixed clock makes the expiry results repeatable.
 */
#include "core/internet_cookies.h"
#include "core/settings.h"
#include "platform/cookie_jar.h"
#include "tests/support/temp_home.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

using namespace core;

namespace {

class InternetCookiesTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // Comes after the base SetUp, because the path lies in the home folder of this test.
        settings().root.GGLOBALPATH = home().path("root");
        platform::CookieJar::setClockForTesting(1735732800); // 2025-01-01 12:00:00 UTC
    }
    void TearDown() override
    {
        // The global jar outlives the test, so its cookies would otherwise show up in the next
        // one.
        platform::CookieJar::global().clear();
        platform::CookieJar::global().save();
        platform::CookieJar::setClockForTesting(0);
        settings().root.GGLOBALPATH = QString();
        platform::CookieJar::setDataRoot({});
        TempHomeTest::TearDown();
    }
};

} // namespace

TEST(CookieUrl, Normalize)
{
    // Backslashes become slashes and a drive letter goes to upper case. The slashes after "file:"
    // are not evened out: two stay two and three stay three.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"file:///c:\\pages\\a.htm", "file:///C:/pages/a.htm"},
        {"file://c:\\x", "file://C:/x"},
        {"file:///", "file:///"},
        {"http://example.com\\a\\b", "http://example.com/a/b"},
        {"http://example.com/a", "http://example.com/a"},
    };
    for (const Case& c : cases) {
        QString u = c.in;
        NormalizeCookieURL(u);
        EXPECT_EQ(u, c.out) << c.in;
    }
}

TEST(CookieUrl, ExpiryText)
{
    platform::CookieJar::setClockForTesting(1735732800);
    EXPECT_EQ(CookieExpiryText(0), "Wed,01-Jan-2025 12:00:00 GMT");
    // The argument counts days from now. 2025 has 365 days, so the result is the same date and
    // hour one year later.
    EXPECT_EQ(CookieExpiryText(365), "Thu,01-Jan-2026 12:00:00 GMT");
    platform::CookieJar::setClockForTesting(0);
}

TEST_F(InternetCookiesTest, TextSizeCookieOfLocalPages)
{
    QString value = "unchanged";
    // With no cookie for the URL the call fails and leaves the caller's value as it was.
    EXPECT_FALSE(GetInternetCookie("TFS", value, "file:///"));
    EXPECT_EQ(value, "unchanged");

    ASSERT_TRUE(SetInternetCookie("TFS", "3", "file:///", 365));
    // The file is there right after the call, so storing a cookie does not wait for a later save.
    EXPECT_TRUE(QFileInfo(home().path("root/cookies.txt")).isFile());
    EXPECT_TRUE(GetInternetCookie("TFS", value, "file:///"));
    EXPECT_EQ(value, "3");
    QString all;
    EXPECT_TRUE(GetCookieString(all, "file:///c:\\pages\\a.htm"));
    EXPECT_EQ(all, "TFS=3");

    // Seen by a second jar on the same file, as another process would see it.
    platform::CookieJar other(home().path("root/cookies.txt"));
    EXPECT_EQ(other.cookiesForUrl("zemtu://temp/"), "TFS=3");

    // An expired cookie removes it.
    ASSERT_TRUE(SetInternetCookie("TFS", "3", "file:///", -1));
    // A lifetime of -1 days lies in the past. Unlike GetInternetCookie, this call empties its
    // output when it finds nothing.
    EXPECT_FALSE(GetCookieString(all, "file:///"));
    EXPECT_TRUE(all.isEmpty());
}

TEST_F(InternetCookiesTest, ValueByExactName)
{
    platform::CookieJar& jar = platform::CookieJar::global();
    // Stored ahead of "name" so that a search by prefix would stop here and give "x".
    ASSERT_TRUE(jar.setCookie("http://a.example/", "name1=x"));
    ASSERT_TRUE(jar.setCookie("http://a.example/", "name=7"));
    ASSERT_TRUE(jar.setCookie("http://b.example/", "xname=5"));
    ASSERT_TRUE(jar.setCookie("http://c.example/", "name=a=b"));

    QString v;
    EXPECT_TRUE(GetInternetCookie("name", v, "http://a.example/"));
    EXPECT_EQ(v, "7");
    v = "kept";
    // True means that the URL has cookies, not that this name was among them. A caller must look
    // at the value to tell, since it stays unchanged.
    EXPECT_TRUE(GetInternetCookie("name", v, "http://b.example/")); // xname is another cookie
    EXPECT_EQ(v, "kept");
    EXPECT_TRUE(GetInternetCookie("name", v, "http://c.example/"));
    // Only the first equals sign parts name from value.
    EXPECT_EQ(v, "a=b");
}

TEST_F(InternetCookiesTest, CookieStringMustFitItsBuffer)
{
    platform::CookieJar& jar = platform::CookieJar::global();
    ASSERT_TRUE(jar.setCookie("http://big.example/", "big=" + QString(1100, 'x')));
    QString out = "old";
    EXPECT_FALSE(GetCookieString(out, "http://big.example/"));
    // The text is 1104 characters long. It is refused whole, not cut, and the old content is
    // cleared.
    EXPECT_TRUE(out.isEmpty());
}

TEST(RunElevated, StartsTheProgramWithSwitchS)
{
    testsupport::TempHome home;
    const QString script = home.path("tool.sh");
    const QString marker = home.path("args.txt");
    // The script writes its arguments to the marker file, which is how the test learns what it was
    // started with.
    ASSERT_TRUE(testsupport::writeFile(script, ("#!/bin/sh\nprintf '%s' \"$*\" > '" + marker + "'\n").toUtf8()));
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_TRUE(RunElevated(nullptr, script));
    // The script may still be running when RunElevated returns, so the marker is polled for about
    // two seconds at most.
    for (int i = 0; i < 200 && testsupport::readFile(marker).isEmpty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testsupport::readFile(marker), "/s");
    EXPECT_FALSE(RunElevated(nullptr, home.path("missing-tool")));
}
