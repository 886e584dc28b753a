/*
 * Answers where folders live by asking the environment first and falling back to a place under the
 * home or the shared temporary folder. The private runtime and temporary folders are settled once
 * a process behind a once_flag, so later calls return the same path or the same failure. Other
 * lookups read the environment afresh and do not create the folder they name. The permission
 * helpers set modes explicitly and report failure through their bool, while joinPath and
 * fromStoredPath work on text alone.
 */
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
QString envPath(const char* name)
{
    // An unset and an empty variable come out alike, which lets the callers test isEmpty() once
    // before using their default.
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? QString() : QFile::decodeName(v);
}

QString homeFolder()
{
    const QString h = envPath("HOME");
    return h.isEmpty() ? QDir::homePath() : h;
}
} // namespace

QString executablesFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object applicationDirPath() has nothing to answer from, so the
    // kernel's link to the running binary is read.
    return QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath();
}

QString programDataFolder()
{
    // cleanPath folds the ".." in the text: /usr/bin becomes /usr/share/zemtu.
    return QDir::cleanPath(executablesFolder() + "/../share/zemtu");
}

QString configHome()
{
    const QString v = envPath("XDG_CONFIG_HOME");
    return v.isEmpty() ? homeFolder() + "/.config" : v;
}

QString dataHome()
{
    const QString v = envPath("XDG_DATA_HOME");
    return v.isEmpty() ? homeFolder() + "/.local/share" : v;
}

QString musicFolder()
{
    const QString m = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return m.isEmpty() ? homeFolder() + "/Music" : m;
}

QString runtimeFolder()
{
    const QString v = envPath("XDG_RUNTIME_DIR");
    if (!v.isEmpty()) {
        QFileInfo fi(v);
        // The owner check matters when the environment was carried over from another user, as root
        // may have it: that folder is then passed over.
        if (fi.isDir() && fi.isWritable() && fi.ownerId() == ::getuid())
            return v;
    }
    // No usable runtime folder (root outside a desktop session): a private one of our own. A
    // folder of that name that another user made first is not ours: pick a fresh one then.
    static std::once_flag once;
    static QString fallback;
    std::call_once(once, [] {
        const QString own = QDir::tempPath() + "/zemtu-runtime-" + QString::number(::getuid());
        makePrivatePath(own);
        struct stat st {};
        const QByteArray native = QFile::encodeName(own);
        // makePrivatePath accepts a folder that already exists, whoever made it, so the check is
        // done here. lstat does not follow a link of that name, and a single group or other
        // permission bit rules the folder out.
        if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
            && (st.st_mode & 0077) == 0) {
            fallback = own;
            return;
        }
        QByteArray tmpl = QFile::encodeName(QDir::tempPath() + "/zemtu-runtime-XXXXXX");
        // mkdtemp fills in the X's in place and creates the folder as 0700. If it fails, fallback
        // stays empty and callers get an empty path.
        if (::mkdtemp(tmpl.data()))
            fallback = QFile::decodeName(tmpl);
    });
    return fallback;
}

QString privateTempFolder()
{
    static std::once_flag once;
    static std::unique_ptr<QTemporaryDir> dir;
    std::call_once(once, [] {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/zemtu-XXXXXX");
        if (dir->isValid())
            QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    return dir->isValid() ? dir->path() : QString();
}

bool makePrivatePath(const QString& path)
{
    if (path.isEmpty())
        return false;
    // Cleaning drops a trailing slash; with it, the parent of "/a/b/" would come out as "/a/b"
    // itself.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    // The parent equals the path at the root, which ends the recursion. With just /a present,
    // /a/b/c makes /a/b first and then /a/b/c.
    if (parent != clean && !QFileInfo(parent).isDir() && !makePrivatePath(parent))
        return false;
    const QByteArray native = QFile::encodeName(clean);
    // mkdir also fails when another process made the folder a moment earlier; a folder standing
    // there now counts as success.
    if (::mkdir(native.constData(), 0700) != 0 && !QFileInfo(clean).isDir())
        return false;
    return true;
}

bool makeFilePrivate(const QString& path)
{
    return ::chmod(QFile::encodeName(path).constData(), 0600) == 0;
}

bool openPrivateFile(QFileDevice& file, QIODevice::OpenMode mode)
{
    const QFileDevice::Permissions userOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Creating a QFile with its permissions leaves no moment in which others could open it. A
    // QSaveFile is not a QFile, so the cast gives null and the plain open is used.
    auto* plain = qobject_cast<QFile*>(&file);
    if (!(plain ? plain->open(mode, userOnly) : file.open(mode)))
        return false;
    // A file that existed keeps its bits through open: they are set here.
    if (mode & (QIODevice::WriteOnly | QIODevice::Append))
        file.setPermissions(userOnly);
    return true;
}

QString joinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    if (folder.endsWith('/'))
        return folder + name;
    return folder + '/' + name;
}

QString fromStoredPath(const QString& stored)
{
    QString p = stored;
    // Each backslash is turned, including one that is a legal character in a Linux file name.
    p.replace('\\', '/');
    return p;
}

} // namespace platform
