// The first instance's side of the hand-off: serves later starts' requests on the instance
// socket. Activation and the hand-off messages run on the thread that made the server (the UI
// thread), in the order the requests came; the messages go to the receiver "Zemtu2" there.
#pragma once

#include "platform/instance.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace shell {

class CHandoffServer {
public:
    // `activate` restores and raises the main window; it answers false when there is none.
    explicit CHandoffServer(std::function<bool()> activate);
    ~CHandoffServer();
    CHandoffServer(const CHandoffServer&) = delete;
    CHandoffServer& operator=(const CHandoffServer&) = delete;

    // Listens under the name; the caller holds the name's InstanceLock.
    bool Listen(const QString& name);
    QString SocketPath() const { return m_server.socketPath(); }

private:
    void Handle(const QByteArray& request, const platform::InstanceServer::Answer& answer);

    std::function<bool()> m_activate;
    std::unique_ptr<QObject> m_context; // on the UI thread
    platform::InstanceServer m_server;  // declared last: stops first
};

} // namespace shell
