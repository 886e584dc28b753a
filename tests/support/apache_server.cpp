/*
 * Writes a complete apache2 configuration into the shared folder and runs the server from it in
 * the foreground. start() takes its steps in order, and the first one that fails puts its reason
 * in m_error and returns false. digestLine() stands apart: it makes a password file entry and
 * needs no running server.
 */
#include "tests/support/apache_server.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace testsupport {

namespace {
const char* const kModules = "/usr/lib/apache2/modules";
}

QByteArray ApacheServer::digestLine(const QString& user, const QString& realm, const QString& password)
{
    // The realm is part of the hash, so an entry made for one realm does not fit another, even
    // with the same user and password.
    const QByteArray ha1 = QCryptographicHash::hash((user + ':' + realm + ':' + password).toUtf8(), QCryptographicHash::Md5).toHex();
    return (user + ':' + realm + ':').toUtf8() + ha1 + '\n';
}

bool ApacheServer::start(const SharedFolder& folder, int port, const QString& documentRoot, const QString& extraConfig)
{
    const QString apache = findProgram(QStringLiteral("apache2"));
    if (apache.isEmpty() || !QFileInfo::exists(QString::fromLatin1(kModules) + QStringLiteral("/mod_auth_digest.so"))) {
        m_error = QStringLiteral("apache2 with mod_auth_digest is not installed");
        return false;
    }
    const QString dir = folder.path(QStringLiteral("apache"));
    if (!folder.makeWritableFolder(QStringLiteral("apache"))) {
        m_error = QStringLiteral("cannot make the apache folder");
        return false;
    }
    QString conf = QStringLiteral("ServerRoot %1\n").arg(dir);
    // Each name gives both the symbol and the file: "auth_digest" becomes auth_digest_module and
    // mod_auth_digest.so.
    for (const char* module : {"mpm_prefork", "authn_core", "authn_file", "authz_core", "authz_user", "auth_digest"})
        conf += QStringLiteral("LoadModule %1_module %2/mod_%1.so\n").arg(QString::fromLatin1(module), QString::fromLatin1(kModules));
    // The two paths are filled in by one arg() call, so a "%1" inside the first is not taken for a
    // place marker.
    conf += QStringLiteral("Listen 127.0.0.1:%1\nServerName 127.0.0.1\nPidFile %2/httpd.pid\nErrorLog %2/error.log\n"
                           "DefaultRuntimeDir %2\nMutex file:%2 default\nDocumentRoot %3\n")
                .arg(port)
                .arg(dir, documentRoot);
    // Running as root, apache hands its work to an ordinary user.
    if (::geteuid() == 0 && ::getpwnam("nobody"))
        conf += QStringLiteral("User nobody\nGroup %1\n").arg(::getgrnam("nogroup") ? QStringLiteral("nogroup") : QStringLiteral("nobody"));
    conf += extraConfig + QLatin1Char('\n');
    if (!folder.write(QStringLiteral("apache/httpd.conf"), conf.toUtf8())) {
        m_error = QStringLiteral("cannot write the apache configuration");
        return false;
    }
    if (!m_process.start(apache, {QStringLiteral("-X"), QStringLiteral("-f"), dir + QStringLiteral("/httpd.conf")}, port)) {
        // The end of error.log is added because apache writes its own reason there.
        m_error = m_process.error() + QStringLiteral(": ") + tailOf(dir + QStringLiteral("/error.log"));
        return false;
    }
    return true;
}

} // namespace testsupport
