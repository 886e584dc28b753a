/*
 * Builds a throw-away folder tree and points HOME and the XDG variables of the whole process at
 * it. Code that reads them later, and child processes started later, see the new places. The
 * environment is shared, so the newest TempHome is the one in effect; destroying it removes its
 * tree but does not restore earlier values.
 */
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {
void setEnv(const char* name, const QString& value)
{
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}
} // namespace

TempHome::TempHome()
{
    QByteArray tmpl = QFile::encodeName(QDir::tempPath() + "/zemtu-test-XXXXXX");
    // Throwing here stops the test before it could run against the real home.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a temporary home");
    m_root = QFile::decodeName(tmpl);
    for (const char* sub : {"home", "config", "data", "runtime", "cache"})
        QDir().mkpath(m_root + "/" + sub);
    // The XDG rules ask for a runtime folder that its owner alone can access, while mkpath follows
    // the umask.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setEnv("HOME", home());
    setEnv("XDG_CONFIG_HOME", configHome());
    setEnv("XDG_DATA_HOME", dataHome());
    setEnv("XDG_RUNTIME_DIR", runtimeDir());
    setEnv("XDG_CACHE_HOME", cacheHome());
}

TempHome::~TempHome()
{
    // The prefix check limits the recursive removal to folders made by this class.
    if (!m_root.isEmpty() && m_root.startsWith(QDir::tempPath() + "/zemtu-test-"))
        QDir(m_root).removeRecursively();
}

QString TempHome::home() const { return m_root + "/home"; }
QString TempHome::configHome() const { return m_root + "/config"; }
QString TempHome::dataHome() const { return m_root + "/data"; }
QString TempHome::runtimeDir() const { return m_root + "/runtime"; }
QString TempHome::cacheHome() const { return m_root + "/cache"; }
QString TempHome::path(const QString& relative) const { return m_root + "/" + relative; }

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A missing file and an empty one give the same empty result.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace testsupport
