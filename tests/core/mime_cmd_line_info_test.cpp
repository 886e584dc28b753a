/*
 * Checks how a token list is turned into start options: a tab, a language number, a document path
 * and a text to add. ParseCommandLine walks the tokens and hands them to the info object's
 * ParseParam, and a switch stays pending until its value arrives. The tests read the resulting
 * fields and flags, and the last one records the ParseParam calls themselves.
 */
#include "core/mime_cmd_line_info.h"

#include <gtest/gtest.h>

using core::CMIMECmdLineInfo;

namespace {
CMIMECmdLineInfo parse(const QStringList& tokens)
{
    CMIMECmdLineInfo info;
    // The first token stands for the program name and is skipped by the parser, so every list
    // needs one in front.
    core::ParseCommandLine(info, QStringList{"zemtu"} + tokens);
    return info;
}
} // namespace

TEST(CommandLine, TabAndLanguage)
{
    const auto info = parse({"/t", "Podcast", "/l", "1031"});
    EXPECT_EQ(info.m_nStartTab, CMIMECmdLineInfo::TabPodcast);
    EXPECT_EQ(info.m_bStartTab, 1);
    EXPECT_EQ(info.m_nLangID, 1031);
    EXPECT_EQ(info.m_bLangID, 1);
    EXPECT_EQ(info.m_bDocument, 0);
    EXPECT_EQ(info.m_bAddText, 0);
    EXPECT_EQ(info.m_nPendingSwitch, CMIMECmdLineInfo::SwitchNone);
}

TEST(CommandLine, SwitchesByFirstLetterWithoutCase)
{
    struct Case {
        QStringList tokens;
        int tab;
    } cases[] = {
        {{"/tab", "rss"}, CMIMECmdLineInfo::TabRss},
        {{"-TAB", "SEARCH"}, CMIMECmdLineInfo::TabSearch},
        {{"/T", "Library"}, CMIMECmdLineInfo::TabLibrary},
        {{"/t", "news"}, CMIMECmdLineInfo::TabNone},
    };
    for (const Case& c : cases) {
        const auto info = parse(c.tokens);
        EXPECT_EQ(info.m_nStartTab, c.tab) << c.tokens.join(' ').toStdString();
        // The flag only says that the switch was given: "news" names no known tab and leaves
        // TabNone, yet the flag is 1.
        EXPECT_EQ(info.m_bStartTab, 1) << c.tokens.join(' ').toStdString();
    }
}

TEST(CommandLine, ValuesAndTheirEdgeCases)
{
    const auto bad = parse({"/l", "abc"});
    EXPECT_EQ(bad.m_nLangID, 0);
    EXPECT_EQ(bad.m_bLangID, 1);
    // Leading digits count and the rest is dropped: "2052x" gives 2052, while "abc" has none and
    // gives 0 with the flag still set.
    EXPECT_EQ(parse({"/l", "2052x"}).m_nLangID, 2052);

    const auto last = parse({"/t", "rss", "/e"});
    EXPECT_EQ(last.m_bDocument, 1);
    EXPECT_TRUE(last.m_strDocumentPath.isEmpty());
    // With no value following, the switch stays pending and the path empty, though the flag is
    // set.
    EXPECT_EQ(last.m_nPendingSwitch, CMIMECmdLineInfo::SwitchDocument);

    // An absolute path is a value, not a switch.
    const auto doc = parse({"/e", "/home/me/Downloads/feed list.zfs"});
    EXPECT_EQ(doc.m_bDocument, 1);
    EXPECT_EQ(doc.m_strDocumentPath, "/home/me/Downloads/feed list.zfs");

    // Whatever follows /e is the document, even when it looks like a switch.
    for (const QString& path : {QStringLiteral("/feed.zemtu"), QStringLiteral("-feed.zemtu")}) {
        const auto rootDoc = parse({"/e", path, "/t", "rss"});
        EXPECT_EQ(rootDoc.m_bDocument, 1);
        EXPECT_EQ(rootDoc.m_strDocumentPath, path);
        // Only one token is taken as the document, so /t is a switch again.
        EXPECT_EQ(rootDoc.m_nStartTab, CMIMECmdLineInfo::TabRss);
    }

    const auto add = parse({"/a", "http://example.com/feed"});
    EXPECT_EQ(add.m_bAddText, 1);
    EXPECT_EQ(add.m_strAddText, "http://example.com/feed");

    // Unknown switches and values without a switch are ignored.
    const auto ignored = parse({"stray", "/x", "value", "/t"});
    EXPECT_EQ(ignored.m_bStartTab, 1);
    EXPECT_EQ(ignored.m_nStartTab, 0);
    EXPECT_TRUE(ignored.m_strAddText.isEmpty());
    EXPECT_TRUE(ignored.m_strDocumentPath.isEmpty());
    EXPECT_EQ(ignored.m_bLangID, 0);
}

TEST(CommandLine, LastTokenIsFlagged)
{
    struct Recorder : CMIMECmdLineInfo {
        QStringList seen;
        void ParseParam(const QString& p, bool isSwitch, bool isLast) override
        {
            // The marks are gone by now: "/t" arrives as "t", and only the final token carries the
            // last flag.
            seen << QStringLiteral("%1%2%3").arg(isSwitch ? "S:" : "V:", p, isLast ? "!" : "");
            CMIMECmdLineInfo::ParseParam(p, isSwitch, isLast);
        }
    } r;
    core::ParseCommandLine(r, {"zemtu", "/t", "rss", "-l"});
    EXPECT_EQ(r.seen, (QStringList{"S:t", "V:rss", "S:l!"}));
}
