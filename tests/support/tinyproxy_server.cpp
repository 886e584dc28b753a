/*
 * Writes a tinyproxy configuration into a shared folder and runs the program on it as a child
 * process. Each step that fails stores its reason in m_error and ends the start, so the process is
 * launched last, when its folder and configuration exist.
 */
#include "tests/support/tinyproxy_server.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace testsupport {

bool TinyproxyServer::start(const SharedFolder& folder, int port, const QString& user, const QString& password)
{
    const QString tinyproxy = findProgram(QStringLiteral("tinyproxy"));
    if (tinyproxy.isEmpty()) {
        m_error = QStringLiteral("tinyproxy is not installed");
        return false;
    }
    // It drops to an ordinary user and still writes its log there.
    if (!folder.makeWritableFolder(QStringLiteral("tinyproxy"))) {
        m_error = QStringLiteral("cannot make the tinyproxy folder");
        return false;
    }
    const QString dir = folder.path(QStringLiteral("tinyproxy"));
    QString conf;
    // Only root can switch users, so other accounts get no User line. The unprivileged group is
    // named nogroup or nobody depending on the system.
    if (::geteuid() == 0 && ::getpwnam("nobody"))
        conf += QStringLiteral("User nobody\nGroup %1\n").arg(::getgrnam("nogroup") ? QStringLiteral("nogroup") : QStringLiteral("nobody"));
    conf += QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nLogFile \"%2/tinyproxy.log\"\nLogLevel Info\n"
                           "PidFile \"%2/tinyproxy.pid\"\nMaxClients 16\nAllow 127.0.0.1\n")
                .arg(port)
                .arg(dir);
    if (!user.isEmpty())
        conf += QStringLiteral("BasicAuth %1 %2\n").arg(user, password);
    if (!folder.write(QStringLiteral("tinyproxy/tinyproxy.conf"), conf.toUtf8())) {
        m_error = QStringLiteral("cannot write the tinyproxy configuration");
        return false;
    }
    // Because -d keeps tinyproxy in the foreground, m_process holds the server itself.
    if (!m_process.start(tinyproxy, {QStringLiteral("-d"), QStringLiteral("-c"), dir + QStringLiteral("/tinyproxy.conf")}, port)) {
        m_error = m_process.error() + QStringLiteral(": ") + tailOf(dir + QStringLiteral("/tinyproxy.log"));
        return false;
    }
    return true;
}

} // namespace testsupport
