/*
 * Checks which addresses and files are handed to the desktop's opener, and in what form. A fake
 * xdg-open takes the real one's place and records the arguments of its runs, so the tests compare
 * what would have been opened without starting a browser. A process started this way runs on its
 * own, so a test waits for a run before it reads the argument list. Refused addresses must return
 * false and leave the number of runs unchanged.
 */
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
        {"  https://example.org/padded  ", true},
        {"FTP://files.example.org/pub/x", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {" JavaScript:alert(1)", false},
        {"view-source:https://example.org/", false},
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
    // A list of one element shows that no shell split the address: the space becomes %20, while
    // ;$(x) arrives as plain text.
    EXPECT_EQ(opener.runs().at(0), QStringList{QStringLiteral("https://example.org/a%20b;$(x)")});

    // The address goes as the check read it.
    EXPECT_TRUE(platform::desktop::openWebLink(QStringLiteral("\x01 ht\ttp://example.org/x ")));
    // The leading control character and space, the tab inside the scheme and the trailing space
    // are all gone from the argument, so what was checked and what is opened cannot differ.
    ASSERT_TRUE(opener.waitForRuns(2));
    EXPECT_EQ(opener.runs().at(1), QStringList{QStringLiteral("http://example.org/x")});

    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", " JAVASCRIPT:alert(1)", "ftp://example.org/x",
                                "data:text/html,<b>x</b>", "zemtu://config/HtmlPage01.htm"}) {
        EXPECT_FALSE(platform::desktop::openWebLink(QString::fromUtf8(refused))) << refused;
        EXPECT_FALSE(platform::desktop::openWebLinkReported(QString::fromUtf8(refused))) << refused;
    }
    // Six addresses went through both functions, and none of those twelve calls added to the two
    // earlier runs.
    EXPECT_EQ(opener.runs().size(), 2);
}

TEST(Desktop, OpensExistingLocalFilesAsFileUrls)
{
    FakeProgram opener(QStringLiteral("xdg-open"));
    QTemporaryDir dir;
    // The name starts with a dash to show that a file cannot be taken for an option: the argument
    // is a whole file URL.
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
    // EXPECT does not leave the test on failure, so the PATH saved above is put back either way.
    EXPECT_FALSE(platform::desktop::openWebLink(QStringLiteral("https://example.org/")));
    qputenv("PATH", old);
}
