// The library shows only its ContentSaver_ functions to the dynamic linker.
#include "tests/support/library_exports.h"

#include <QProcess>

namespace {

// This list is the whole public surface that the library is held to. Adding or dropping an
// exported function needs the same change here.
TEST(PagekeepExports, OnlyContentSaverFunctionsAreVisible)
{
    const QSet<QByteArray> expected = {
        "ContentSaver_FullSave", "ContentSaver_TextSave", "ContentSaver_URLDownload",
        "ContentSaver_URLDownloadWithChangingURL", "ContentSaver_HtmlEncoding", "ContentSaver_XmlEncoding",
        "ContentSaver_HtmlContentDecode", "ContentSaver_GetSavedFromURL", "ContentSaver_RemoveBaseTag",
        "ContentSaver_MemFree",
    };
    EXPECT_TRUE(testsupport::HasExactlyTheseExports(QStringLiteral(PAGEKEEP_FILE), expected,
                                                    {"pagekeep", "ContentSaver_"}));
}

TEST(PagekeepExports, LinksAgainstAddrlib)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(PAGEKEEP_FILE)});
    // The output is complete once ldd has ended, so the wait comes before the read.
    ASSERT_TRUE(ldd.waitForFinished(30000));
    EXPECT_TRUE(ldd.readAllStandardOutput().contains("libaddrlib.so"));
}

} // namespace
