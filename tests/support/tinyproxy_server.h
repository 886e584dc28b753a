// tinyproxy from Debian in the foreground on a loopback port, asking for a Basic login (407):
// the real peer of the proxy password tests.
#pragma once

#include "tests/support/server_process.h"

namespace testsupport {

class TinyproxyServer {
public:
    // Starts tinyproxy on 127.0.0.1:port; with a user name it asks for that login. False with
    // the reason in error().
    bool start(const SharedFolder& folder, int port, const QString& user = {}, const QString& password = {});
    void stop() { m_process.stop(); }
    QString error() const { return m_error; }

private:
    ServerProcess m_process;
    QString m_error;
};

} // namespace testsupport
