// The program's version record (the stand-in for a module's version resource: the version
// numbers of the build and a few string values), the program version text built from it, and
// the program and temporary folders.
#pragma once

#include <QHash>
#include <QString>

#include <cstdint>

namespace core {

// The fixed part of a version record, laid out as the Windows one.
struct VS_FIXEDFILEINFO {
    std::uint32_t dwSignature = 0;
    std::uint32_t dwStrucVersion = 0;
    std::uint32_t dwFileVersionMS = 0;
    std::uint32_t dwFileVersionLS = 0;
    std::uint32_t dwProductVersionMS = 0;
    std::uint32_t dwProductVersionLS = 0;
    std::uint32_t dwFileFlagsMask = 0;
    std::uint32_t dwFileFlags = 0;
    std::uint32_t dwFileOS = 0;
    std::uint32_t dwFileType = 0;
    std::uint32_t dwFileSubtype = 0;
    std::uint32_t dwFileDateMS = 0;
    std::uint32_t dwFileDateLS = 0;
};

inline constexpr std::uint32_t kVersionSignature = 0xFEEF04BD;

class CModuleVersion {
public:
    CModuleVersion() = default;
    virtual ~CModuleVersion() = default;

    // Reads the version record of the module; with no name, of the program itself. False when
    // a named module is not loaded in this process. Every module of the build carries the
    // build's version.
    bool GetFileVersionInfo(const QString& moduleName = QString());
    // The string value "\StringFileInfo\<language><code page>\<name>"; empty when the record
    // was not read or has no such value.
    QString GetValue(const QString& name) const;

    VS_FIXEDFILEINFO m_fixedInfo;
    std::uint16_t m_language = 0;
    std::uint16_t m_codePage = 1252;

private:
    QHash<QString, QString> m_values; // by full value path
};

// The program's product version with "," turned into ".", blanks removed and the last part
// written with at least four digits: "2, 5, 0, 12" gives 2.5.0.0012. Empty when unreadable.
QString GetProgramVersion();
// The product title of captions, the tray and questions: "Zemtu v<major>.<minor>" of the same
// version, so every place shows one version.
QString ProductTitle();
// The same rule on a given product version text.
QString FormatProgramVersion(const QString& productVersion);

// The folder of the program file, without a trailing separator.
QString GetProgramFolder();
// A path without its last component (from the last "/" or "\" on).
QString FolderOfPath(const QString& path);
// The folder for the program's temporary files, with a trailing "/": a private folder of this
// run rather than the shared system one.
QString GetTempFolder();

} // namespace core
