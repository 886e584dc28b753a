// nginx from Debian in the foreground, with its own configuration, pid file and logs in a
// scratch folder, listening on loopback ports that the test chose.
#pragma once

#include "tests/support/server_process.h"

namespace testsupport {

class NginxServer {
public:
    // Starts nginx with `httpBlocks` (what goes inside its "http" block: the server blocks) and
    // waits until `port` accepts connections. False with the reason in error().
    bool start(const SharedFolder& folder, const QString& httpBlocks, int port);
    void stop() { m_process.stop(); }
    QString error() const { return m_error; }

private:
    ServerProcess m_process;
    QString m_error;
};

} // namespace testsupport
