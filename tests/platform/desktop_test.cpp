#include "platform/desktop.h"
#include "tests/support/fake_program.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using testsupport::FakeProgram;

TEST(Desktop, OnlyWebLinksAreOpenableFromOutsideInput)
{
    struct Case {
        const char* url;
        bool web;
    } cases[] = {
        {"http://example.org/a?b=1", true},
        {"https://example.org/", true},
        {"FTP://files.example.org/pub/x", true},
        {"  https://example.org/padded  ", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.org", false},
        {"/etc/passwd", false},
        {"-n", false},
        {"http://", false},
        {"", false},
        {"zemtu://config/HtmlPage01.htm", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::desktop::isWebLink(QString::fromUtf8(c.url)), c.web) << c.url;
}

TEST(Desktop, OpensWebLinksThroughXdgOpenAsOneArgument)
{
    FakeProgram opener(QStringLiteral("xdg-open"));
    EXPECT_TRUE(platform::desktop::openWebLink(QStringLiteral("https://example.org/a b;$(x)")));
    ASSERT_TRUE(opener.waitForRuns(1));
    EXPECT_EQ(opener.runs().at(0), QStringList{QStringLiteral("https://example.org/a%20b;$(x)")});

    EXPECT_FALSE(platform::desktop::openWebLink(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(platform::desktop::openWebLink(QStringLiteral("javascript:alert(1)")));
    EXPECT_EQ(opener.runs().size(), 1);
}

TEST(Desktop, OpensExistingLocalFilesAsFileUrls)
{
    FakeProgram opener(QStringLiteral("xdg-open"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("-page.html"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(platform::desktop::openLocalFile(path));
    ASSERT_TRUE(opener.waitForRuns(1));
    EXPECT_EQ(opener.runs().at(0), QStringList{QUrl::fromLocalFile(path).toString()});
    EXPECT_FALSE(platform::desktop::openLocalFile(dir.filePath(QStringLiteral("missing.html"))));
}

TEST(Desktop, MissingOpenerIsAFailureNotASuccess)
{
    const QByteArray old = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    EXPECT_FALSE(platform::desktop::openWebLink(QStringLiteral("https://example.org/")));
    qputenv("PATH", old);
}
