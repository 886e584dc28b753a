// The library shows only its ContentSaver_ functions to the dynamic linker.
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

namespace {

TEST(PagekeepExports, OnlyContentSaverFunctionsAreVisible)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(PAGEKEEP_FILE)});
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();

    const QSet<QByteArray> linkerSymbols = {"_init", "_fini", "_edata", "_end", "__bss_start"};
    QSet<QByteArray> exported;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3)
            continue;
        const QByteArray& type = fields.at(1);
        const QByteArray& name = fields.at(2);
        if (name.startsWith("ContentSaver_")) {
            EXPECT_EQ(type, "T") << name.toStdString();
            exported.insert(name);
            continue;
        }
        if (linkerSymbols.contains(name))
            continue;
        EXPECT_TRUE(type == "W" || type == "V" || type == "u") << "unexpected export " << name.toStdString();
        EXPECT_FALSE(name.contains("pagekeep")) << name.toStdString();
    }
    const QSet<QByteArray> expected = {
        "ContentSaver_FullSave", "ContentSaver_TextSave", "ContentSaver_URLDownload",
        "ContentSaver_URLDownloadWithChangingURL", "ContentSaver_HtmlEncoding", "ContentSaver_XmlEncoding",
        "ContentSaver_HtmlContentDecode", "ContentSaver_GetSavedFromURL", "ContentSaver_RemoveBaseTag",
        "ContentSaver_MemFree",
    };
    EXPECT_EQ(exported, expected);
}

TEST(PagekeepExports, LinksAgainstAddrlib)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(PAGEKEEP_FILE)});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    EXPECT_TRUE(ldd.readAllStandardOutput().contains("libaddrlib.so"));
}

} // namespace
