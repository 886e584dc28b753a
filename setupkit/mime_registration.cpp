// The file-type registration of the feed-subscription document on the XDG desktop: a
// shared-mime-info package for application/x-zemtu (*.zemtu), a desktop entry that opens
// such a document with "zemtu /e <file>", and the user's default-application choice.
#include "setupkit/install.h"

#include "platform/paths.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QStringList>

namespace {

const QString kMimeType = QStringLiteral("application/x-zemtu");
const QString kDesktopFile = QStringLiteral("zemtu.desktop");
// Each text value fits a buffer of 1024 characters, terminator included.
constexpr qsizetype kMaxText = 1023;

QString mimeFolder() { return platform::joinPath(platform::dataHome(), QStringLiteral("mime")); }
QString packagePath() { return mimeFolder() + QStringLiteral("/packages/zemtu.xml"); }
QString desktopPath()
{
    return platform::dataHome() + QStringLiteral("/applications/") + kDesktopFile;
}
QString mimeAppsPath() { return platform::joinPath(platform::configHome(), QStringLiteral("mimeapps.list")); }

bool hasControlCharacters(const QString& text)
{
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    if (!platform::makePrivatePath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

// One argument of an Exec line: quoted, with the characters that are special inside quotes
// escaped, and "%" doubled so that it is not read as a field code.
QString quoteExecArgument(const QString& argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += '"';
    for (QChar c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// A value of a desktop entry: backslashes escaped (control characters were refused before).
QString desktopValue(const QString& text)
{
    QString escaped = text;
    escaped.replace('\\', QStringLiteral("\\\\"));
    if (escaped.startsWith(' '))
        escaped.replace(0, 1, QStringLiteral("\\s"));
    return escaped;
}

QByteArray mimePackage()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-zemtu\">\n"
        "    <comment>Zemtu</comment>\n"
        "    <sub-class-of type=\"application/xml\"/>\n"
        "    <glob pattern=\"*.zemtu\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n");
}

QByteArray desktopEntry(const QString& command, const QString& version)
{
    QString entry;
    entry += QStringLiteral("[Desktop Entry]\n");
    entry += QStringLiteral("Type=Application\n");
    entry += QStringLiteral("Name=Zemtu\n");
    entry += QStringLiteral("Exec=") + desktopValue(command) + '\n';
    entry += QStringLiteral("Icon=zemtu\n");
    entry += QStringLiteral("Terminal=false\n");
    // The entry is the document handler; the menu entry belongs to the installed package.
    entry += QStringLiteral("NoDisplay=true\n");
    entry += QStringLiteral("MimeType=") + kMimeType + QStringLiteral(";\n");
    // The program's version token, one value only: the one of the last registration.
    entry += QStringLiteral("X-ZemtuSubscriber=") + desktopValue(version) + '\n';
    return entry.toUtf8();
}

// Drops zemtu.desktop from the application/x-zemtu lines of the user's mimeapps.list.
bool removeDefaultApplication()
{
    const QString path = mimeAppsPath();
    QFile in(path);
    if (!in.exists())
        return true;
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = in.readAll().split('\n');
    in.close();

    QByteArray out;
    bool changed = false;
    bool inAssociations = false;
    const QByteArray key = kMimeType.toUtf8() + '=';
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            inAssociations = trimmed == "[Default Applications]" || trimmed == "[Added Associations]";
        } else if (inAssociations && trimmed.startsWith(key)) {
            QList<QByteArray> apps = trimmed.mid(key.size()).split(';');
            apps.removeAll(QByteArray());
            const qsizetype before = apps.size();
            apps.removeAll(kDesktopFile.toUtf8());
            if (apps.size() != before) {
                changed = true;
                if (!apps.isEmpty())
                    out += key + apps.join(';') + ";\n";
                continue;
            }
        }
        out += line;
        if (i + 1 < lines.size())
            out += '\n';
    }
    if (!changed)
        return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        return false;
    return file.commit();
}

} // namespace

int Install_writeMimeReg(const char16_t* folderText, const char16_t* versionText)
{
    // 1. The program folder: one trailing separator dropped.
    if (!folderText || !*folderText)
        return -1;
    QString folder = QString::fromUtf16(folderText);
    if (folder.endsWith('/') || folder.endsWith('\\'))
        folder.chop(1);
    const QString version = versionText ? QString::fromUtf16(versionText) : QString();
    // A control character cannot stand in a desktop entry.
    if (hasControlCharacters(folder) || hasControlCharacters(version) || version.size() > kMaxText)
        return -1;
    const QString program = QFileInfo(folder + QStringLiteral("/zemtu")).absoluteFilePath();
    const QString command = quoteExecArgument(program) + QStringLiteral(" /e %f");
    if (command.size() > kMaxText)
        return -1;

    // 2. The MIME type and its file name pattern.
    if (!writeFileAtomically(packagePath(), mimePackage()))
        return -1;
    // 3. The handler: the command that opens a document.
    if (!writeFileAtomically(desktopPath(), desktopEntry(command, version)))
        return -1;
    // 4. The user's MIME database, rebuilt with the new type.
    if (!platform::runProcess(QStringLiteral("update-mime-database"), {mimeFolder()}).succeeded())
        return -1;
    // 5. The program as the user's handler of the type.
    if (!platform::runProcess(QStringLiteral("xdg-mime"), {QStringLiteral("default"), kDesktopFile, kMimeType}).succeeded())
        return -1;
    return 0;
}

int Install_deleteMimeReg()
{
    // Missing files are not an error: the removal runs on whatever is left.
    QFile::remove(packagePath());
    QFile::remove(desktopPath());
    int result = 0;
    if (QFileInfo(mimeFolder()).isDir()
        && !platform::runProcess(QStringLiteral("update-mime-database"), {mimeFolder()}).succeeded())
        result = -1;
    if (!removeDefaultApplication())
        result = -1;
    return result;
}
