// Small questions of the setup: the uninstall record, the desktop folder, the UI language and
// the computer's vendor and model.
#include "setupkit/install.h"

#include "setupkit/kavano.h"
#include "setupkit/machine_identity.h"
#include "setupkit/user_locale.h"

#include "platform/registry.h"

#include <QStandardPaths>
#include <QString>

#include <algorithm>

namespace {

constexpr int kPathBufferChars = 260;
constexpr int kIdentityChars = 50;
constexpr std::uint32_t kNullBuffer = 65535;
constexpr int kEnglishUs = 1033;

// The primary language of an LCID: its low 10 bits.
int primaryLanguage(int lcid)
{
    return lcid & 0x3ff;
}

} // namespace

bool Install_CreateUninstallString()
{
    using namespace platform::registry;
    // The package manager removes the program; the record says how.
    auto key = Key::create(Root::CurrentUser, QStringLiteral("Software\\Zemtu\\Zemtu2\\Uninstall"));
    if (!key)
        return true;
    return key->writeString(QStringLiteral("UninstallString"), QStringLiteral("apt-get remove zemtu"));
}

int Install_GetCommonDesktopDirectory(char16_t* buffer)
{
    if (!buffer)
        return -1;
    // There is no desktop shared by all users: the user's own desktop folder stands in.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (folder.isEmpty() || folder.size() >= kPathBufferChars)
        return -1;
    std::fill_n(buffer, kPathBufferChars, u'\0');
    std::copy_n(reinterpret_cast<const char16_t*>(folder.constData()), folder.size(), buffer);
    return 0;
}

int Install_GetUILanguageID()
{
    // A table the program built stays as it was; one built here is released again.
    const bool builtHere = Kavano_getLanguageList(0) == nullptr;
    if (builtHere)
        Kavano_CreateLCIDTable();

    const int uiLanguage = setupkit::userDefaultUILanguage();
    const int lcid = setupkit::userDefaultLCID();
    int language = kEnglishUs;
    if (uiLanguage != 0 && lcid != 0)
        language = primaryLanguage(uiLanguage) != primaryLanguage(lcid) ? uiLanguage : lcid;
    const int result = Kavano_getUILCID(language);

    if (builtHere)
        Kavano_ReleaseLCIDTable();
    return result;
}

std::uint32_t Install_GetHardwareVendorAndModel(char16_t* vendor, char16_t* model)
{
    if (!vendor || !model)
        return kNullBuffer;
    setupkit::MachineIdentity identity;
    if (const int rc = setupkit::queryMachineIdentity(identity); rc != 0)
        return std::uint32_t(rc);
    setupkit::copyCut(identity.vendor, vendor, kIdentityChars);
    setupkit::copyCut(identity.model, model, kIdentityChars);
    return 0;
}
