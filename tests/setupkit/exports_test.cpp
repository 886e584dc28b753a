// The libraries show their Install_ and Kavano_ exports and nothing else.
#include <QProcess>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

namespace {

QSet<QString> definedDynamicSymbols(const QString& library)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), library});
    EXPECT_TRUE(nm.waitForFinished(30000));
    EXPECT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    QSet<QString> names;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() == 3)
            names.insert(QString::fromLatin1(parts[2]));
    }
    return names;
}

const QStringList kLocaleExports = {
    "Kavano_CreateLCIDTable", "Kavano_ReleaseLCIDTable", "Kavano_getLCID",
    "Kavano_getDefaultChannelID", "Kavano_CheckDefaultChannel", "Kavano_getUILCID",
    "Kavano_getDefaultChannel", "Kavano_getCodePage", "Kavano_saveUILanguage",
    "Kavano_saveSearchCountry", "Kavano_saveSearchLanguage",
    // The three with framework types carry their signatures.
    "_Z22Kavano_getLanguageCodej", "_Z21Kavano_getLicenseCodej", "_Z22Kavano_getLanguageListi"};

const QStringList kInstallExports = {
    "Install_LocalAppInstanceExists", "Install_GlobalAppInstanceExists", "Install_writeMimeReg",
    "Install_deleteMimeReg", "Install_RemoveData", "Install_CreateUninstallString",
    "Install_GetCommonDesktopDirectory", "Install_GetUILanguageID",
    "Install_GetHardwareVendorAndModel"};

TEST(SetupkitExports, SetupkitShowsExactlyItsInstallAndLocaleExports)
{
    const QSet<QString> expected = QSet<QString>(kInstallExports.begin(), kInstallExports.end())
                                   + QSet<QString>(kLocaleExports.begin(), kLocaleExports.end());
    EXPECT_EQ(definedDynamicSymbols(QStringLiteral(SETUPKIT_LIBRARY_FILE)), expected);
}

TEST(SetupkitExports, LocaletabShowsExactlyTheFourteenLocaleExports)
{
    EXPECT_EQ(definedDynamicSymbols(QStringLiteral(LOCALETAB_LIBRARY_FILE)),
              QSet<QString>(kLocaleExports.begin(), kLocaleExports.end()));
}

} // namespace
