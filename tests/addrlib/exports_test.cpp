// The library shows only its URLUtil_ functions to the dynamic linker.
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

namespace {

TEST(AddrlibExports, OnlyUrlUtilFunctionsAreVisible)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(ADDRLIB_FILE)});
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
        if (name.startsWith("URLUtil_")) {
            EXPECT_EQ(type, "T") << name.toStdString();
            exported.insert(name);
            continue;
        }
        if (linkerSymbols.contains(name))
            continue;
        // Vague linkage from the C++ and Qt headers may show up weak; nothing of ours may.
        EXPECT_TRUE(type == "W" || type == "V" || type == "u") << "unexpected export " << name.toStdString();
        EXPECT_FALSE(name.contains("addrlib")) << name.toStdString();
    }
    const QSet<QByteArray> expected = {
        "URLUtil_Parse", "URLUtil_ParseA", "URLUtil_NormalizeURL", "URLUtil_NormalizeURLA",
        "URLUtil_URLPathDecode", "URLUtil_Decode", "URLUtil_DecodeA", "URLUtil_URLEncode",
        "URLUtil_EscapeXmlEntity", "URLUtil_RemoveInvisibleChars", "URLUtil_GetIEVersion",
        "URLUtil_GetOSVersion", "URLUtil_GetUserAgent", "URLUtil_GetUserAgentA",
        "URLUtil_GetFileExtension", "URLUtil_GetFileExtensionA",
    };
    EXPECT_EQ(exported, expected);
}

} // namespace
