// apache2 from Debian in one foreground process (-X) with a configuration of its own in a
// scratch folder: the real peer for Digest authentication.
#pragma once

#include "tests/support/server_process.h"

namespace testsupport {

class ApacheServer {
public:
    // Starts apache2 on 127.0.0.1:port serving `documentRoot`, with `extraConfig` appended
    // (Location blocks and the like). False with the reason in error().
    bool start(const SharedFolder& folder, int port, const QString& documentRoot, const QString& extraConfig);
    void stop() { m_process.stop(); }
    QString error() const { return m_error; }

    // One line of a Digest password file: "user:realm:md5(user:realm:password)".
    static QByteArray digestLine(const QString& user, const QString& realm, const QString& password);

private:
    ServerProcess m_process;
    QString m_error;
};

} // namespace testsupport
