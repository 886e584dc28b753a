// The libraries show their Install_ and Kavano_ exports and nothing else.
#include "tests/support/library_exports.h"

namespace {

// Holds the expected export names of two libraries and compares each library file with them. The
// locale names stand in both expectations, while the install names belong to setupkit alone. In
// the encoded names the number is the length of the function name, and the last letter is the
// parameter type, j for unsigned int and i for int, so changing a parameter type changes the
// export name.
const QSet<QByteArray> kLocaleExports = {
    "Kavano_CreateLCIDTable", "Kavano_ReleaseLCIDTable", "Kavano_getLCID",
    "Kavano_getDefaultChannelID", "Kavano_CheckDefaultChannel", "Kavano_getUILCID",
    "Kavano_getDefaultChannel", "Kavano_getCodePage", "Kavano_saveUILanguage",
    "Kavano_saveSearchCountry", "Kavano_saveSearchLanguage",
    // The three with framework types carry their signatures.
    "_Z22Kavano_getLanguageCodej", "_Z21Kavano_getLicenseCodej", "_Z22Kavano_getLanguageListi"};

const QSet<QByteArray> kInstallExports = {
    "Install_LocalAppInstanceExists", "Install_GlobalAppInstanceExists", "Install_writeMimeReg",
    "Install_deleteMimeReg", "Install_RemoveData", "Install_CreateUninstallString",
    "Install_GetCommonDesktopDirectory", "Install_GetUILanguageID",
    "Install_GetHardwareVendorAndModel"};

const QByteArrayList kOwnWords = {"setupkit", "localetab", "platform", "Install_", "Kavano_"};

TEST(SetupkitExports, SetupkitShowsExactlyItsInstallAndLocaleExports)
{
    // The two sets share no name, so their union holds 9 + 14 = 23 names.
    EXPECT_TRUE(testsupport::HasExactlyTheseExports(QStringLiteral(SETUPKIT_LIBRARY_FILE),
                                                    kInstallExports + kLocaleExports, kOwnWords));
}

TEST(SetupkitExports, LocaletabShowsExactlyTheFourteenLocaleExports)
{
    EXPECT_TRUE(testsupport::HasExactlyTheseExports(QStringLiteral(LOCALETAB_LIBRARY_FILE), kLocaleExports, kOwnWords));
}

} // namespace
