/*
 * Writes an nginx configuration into a scratch folder and starts nginx with it; a failed start
 * leaves its reason in m_error.
 */
#include "tests/support/nginx_server.h"

#include <unistd.h>

namespace testsupport {

bool NginxServer::start(const SharedFolder& folder, const QString& httpBlocks, int port)
{
    const QString nginx = findProgram(QStringLiteral("nginx"));
    if (nginx.isEmpty()) {
        m_error = QStringLiteral("nginx is not installed");
        return false;
    }
    const QString dir = folder.path(QStringLiteral("nginx"));
    // In daemon mode nginx would fork into the background and the process started here would exit,
    // leaving m_process nothing to stop.
    QString conf = QStringLiteral("daemon off;\n");
    if (::geteuid() == 0)
        conf += QStringLiteral("user root;\n"); // workers read the fixtures as the test does
    // The temp paths are set because the built-in ones may lie in system folders that an ordinary
    // user cannot write. arg() with two strings replaces both in one pass, so a "%1" inside
    // httpBlocks stays as it is.
    conf += QStringLiteral("worker_processes 1;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
                           "events { worker_connections 64; }\n"
                           "http {\n  access_log %1/access.log;\n  client_body_temp_path %1/body;\n"
                           "  proxy_temp_path %1/proxy;\n  fastcgi_temp_path %1/fastcgi;\n  uwsgi_temp_path %1/uwsgi;\n"
                           "  scgi_temp_path %1/scgi;\n  default_type text/plain;\n%2\n}\n")
                .arg(dir, httpBlocks);
    if (!folder.write(QStringLiteral("nginx/nginx.conf"), conf.toUtf8())) {
        m_error = QStringLiteral("cannot write the nginx configuration");
        return false;
    }
    if (!m_process.start(nginx, {QStringLiteral("-p"), dir, QStringLiteral("-c"), dir + QStringLiteral("/nginx.conf")}, port)) {
        m_error = m_process.error() + QStringLiteral(": ") + tailOf(dir + QStringLiteral("/error.log"));
        return false;
    }
    return true;
}

} // namespace testsupport
