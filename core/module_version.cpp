/*
 * Supplies the program's version in the form of a Windows version resource, and finds the
 * program's and the temporary folder. GetFileVersionInfo fills the fixed numbers and the named
 * values from the build's constants, whichever loaded module is asked for. GetValue reads those
 * values, so it must come after a successful fill; GetProgramVersion does both and formats the
 * result.
 */
#include "core/module_version.h"

#include "platform/paths.h"

#include "zemtu_build_info.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <dlfcn.h>

namespace core {

namespace {

// The tweak number of the build: none is recorded, so it is 0.
constexpr std::uint32_t kVersionTweak = 0;

// The program's own file name matches in any letter case; other names are left to the dynamic
// loader.
bool moduleIsLoaded(const QString& name)
{
    if (name.compare(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), Qt::CaseInsensitive) == 0)
        return true;
    // RTLD_NOLOAD gives a handle only for a library already in the process and loads nothing. The
    // handle still adds a reference, which dlclose must give back.
    void* handle = ::dlopen(QFile::encodeName(name).constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    ::dlclose(handle);
    return true;
}

} // namespace

bool CModuleVersion::GetFileVersionInfo(const QString& moduleName)
{
    // An empty name means the program itself and needs no test.
    if (!moduleName.isEmpty() && !moduleIsLoaded(moduleName))
        return false;

    const std::uint32_t major = ZEMTU_VERSION_MAJOR;
    const std::uint32_t minor = ZEMTU_VERSION_MINOR;
    const std::uint32_t patch = ZEMTU_VERSION_PATCH;
    m_fixedInfo = VS_FIXEDFILEINFO();
    m_fixedInfo.dwSignature = kVersionSignature;
    m_fixedInfo.dwStrucVersion = 0x00010000;
    // Two 16-bit halves share each number: version 2.5.7 gives 0x00020005 here and 0x00070000
    // below.
    m_fixedInfo.dwFileVersionMS = m_fixedInfo.dwProductVersionMS = (major << 16) | minor;
    m_fixedInfo.dwFileVersionLS = m_fixedInfo.dwProductVersionLS = (patch << 16) | kVersionTweak;

    // One translation: US English, Unicode.
    m_language = 0x0409;
    m_codePage = 0x04B0;
    const QString version = QStringLiteral("%1, %2, %3, %4").arg(QString::number(major), QString::number(minor),
                                                                 QString::number(patch),
                                                                 QString::number(kVersionTweak));
    // Each number becomes four lower-case hexadecimal digits, which gives
    // "\StringFileInfo\040904b0\". GetValue must build the same text or it finds nothing.
    const QString prefix = QStringLiteral("\\StringFileInfo\\%1%2\\")
                               .arg(QString::number(m_language, 16).rightJustified(4, QLatin1Char('0')),
                                    QString::number(m_codePage, 16).rightJustified(4, QLatin1Char('0')));
    m_values.clear();
    m_values.insert(prefix + QStringLiteral("ProductVersion"), version);
    m_values.insert(prefix + QStringLiteral("FileVersion"), version);
    m_values.insert(prefix + QStringLiteral("ProductName"), QStringLiteral("Zemtu"));
    return m_fixedInfo.dwSignature == kVersionSignature;
}

QString CModuleVersion::GetValue(const QString& name) const
{
    const QString path = QStringLiteral("\\StringFileInfo\\%1%2\\%3")
                             .arg(QString::number(m_language, 16).rightJustified(4, QLatin1Char('0')),
                                  QString::number(m_codePage, 16).rightJustified(4, QLatin1Char('0')), name);
    return m_values.value(path);
}

QString FormatProgramVersion(const QString& productVersion)
{
    QString text = productVersion;
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    text.remove(QLatin1Char(' '));
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return text;
    return QString::asprintf("%s.%04d", text.left(dot).toUtf8().constData(), text.mid(dot + 1).toInt());
}

QString GetProgramVersion()
{
    CModuleVersion version;
    if (!version.GetFileVersionInfo())
        return QString();
    const QString value = version.GetValue(QStringLiteral("ProductVersion"));
    return value.isEmpty() ? QString() : FormatProgramVersion(value);
}

QString ProductTitle()
{
    return QStringLiteral("Zemtu v%1.%2").arg(QString::number(ZEMTU_VERSION_MAJOR), QString::number(ZEMTU_VERSION_MINOR));
}

QString FolderOfPath(const QString& path)
{
    // Either kind of slash may come last. "/a/b.txt" gives "/a", and a bare file name gives an
    // empty text.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? QString() : path.left(cut);
}

QString GetProgramFolder()
{
    // applicationDirPath needs the application object; before that exists, the link to the running
    // executable gives the folder.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return FolderOfPath(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
}

QString GetTempFolder()
{
    QString folder = platform::privateTempFolder();
    // The result ends in a slash, so a file name can be appended directly.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace core
