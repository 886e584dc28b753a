// Registry reads and writes outside the settings groups: typed access on any root, the
// default mail client, the browser engine's version and the program's browser feature
// switches (kept as settings of the current user; on Linux they have no other effect).
#pragma once

#include "platform/registry.h"

#include <QString>

#include <cstdint>

namespace core {

using RegistryRoot = platform::registry::Root;

// A text that fits a 2048-byte buffer (UTF-16 with its terminator); false when the key cannot
// be opened or the read fails.
bool ReadRegistryString(RegistryRoot root, const QString& subKey, const QString& name, QString& out);
// A value of 1 to 4 bytes as the low bytes of the integer.
bool ReadRegistryDword(RegistryRoot root, const QString& subKey, const QString& name, std::uint32_t& out);
// Creates or opens the key and writes a DWORD; true when the write succeeded.
bool WriteRegistryDword(RegistryRoot root, const QString& subKey, const QString& name, std::uint32_t value);

// The default mail client's name; holder keeps its text when there is none.
bool GetDefaultMailClient(QString& holder);
// The browser engine's version ("102.0.5005.177"); empty when it cannot be read.
void GetIEVersion(QString& out);
// The leading integer of a version text; 0 when there is none.
int MajorVersion(const QString& version);

// 1 when the program's emulation value is 7000 or absent, else 0.
void GetBrowserEmulation(int& flag);
// Writes 7000 for 1, else the browser's major version times 1000.
void SetBrowserEmulation(int flag);
// The program's GPU rendering value; 0 when absent.
void GetGpuRendering(int& value);
void SetGpuRendering(int flag);

inline constexpr const char* kBrowserEmulationKey =
    "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
inline constexpr const char* kGpuRenderingKey =
    "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_GPU_RENDERING";
inline constexpr const char* kFeatureValueName = "zemtu.exe";

} // namespace core
