// The Install_ exports of setupkit: instance checks, the file-type registration of the
// feed-subscription document (.zemtu, application/x-zemtu) and the small setup helpers.
// Wide texts are UTF-16 (char16_t), zero-terminated.
#pragma once

#include "setupkit/setupkit_export.h"

#include <cstdint>

extern "C" {

// True when the program already runs for this user (the mark is kept for the process's
// life, so a second call in the same process answers true).
SETUPKIT_EXPORT bool Install_LocalAppInstanceExists();
// The same with the second mark; on Linux both are per user.
SETUPKIT_EXPORT bool Install_GlobalAppInstanceExists();

// Registers the document type for the program in `folder` (the executables folder):
// 0 on success, -1 on failure.
SETUPKIT_EXPORT int Install_writeMimeReg(const char16_t* folder, const char16_t* version);
// Removes the registration: 0 when the removal ran to its end, -1 otherwise.
SETUPKIT_EXPORT int Install_deleteMimeReg();

// Deletes the current user's data stores, folders and settings; answers 1.
SETUPKIT_EXPORT int Install_RemoveData();
// Records how the program is uninstalled; false only when that record cannot be written.
SETUPKIT_EXPORT bool Install_CreateUninstallString();
// The desktop folder into a buffer of 260 characters: 0, or -1 when it cannot be given.
SETUPKIT_EXPORT int Install_GetCommonDesktopDirectory(char16_t* buffer);
// The UI LCID for the current user; 0 when the locale table has no row for the language.
SETUPKIT_EXPORT int Install_GetUILanguageID();
// Vendor and model of the computer into buffers of 51 characters each: 0 on success, 65535
// when a buffer is null, else the error code of the machine query.
SETUPKIT_EXPORT std::uint32_t Install_GetHardwareVendorAndModel(char16_t* vendor, char16_t* model);

} // extern "C"
