// A loopback HTTP server that notes every connection made to it, even one that never sends a
// request (a preconnect), and every request line; it serves the pages it was given and answers
// 404 to anything else. For the tests that prove a page reaches no site.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace probetest {

// Accepts connections on a loopback port and answers each complete request from a table filled
// through serve(). A connection counts as soon as it is accepted, before a byte is read, so one
// that stays silent still shows in connections() but not in requests(). Received bytes gather per
// socket until the header's blank line; answer() then notes the request, replies and closes.
class ProbeServer : public QObject {
public:
    ProbeServer()
    {
        // Port 0 lets the system pick a free port, which url() reads back from the server.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    bool listening() const { return m_server.isListening(); }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(QString::number(m_server.serverPort()), path); }
    // The key gets a leading slash, so `path` comes without one. A second call for the same path
    // replaces the page.
    void serve(const QString& path, const QByteArray& type, const QByteArray& body) { m_pages.insert(QLatin1Char('/') + path, {type, body}); }

    int connections() const { return m_connections; }
    // "GET /path?query", one a request.
    QStringList requests() const { return m_requests; }
    bool requested(const QString& pathPart) const
    {
        for (const QString& r : m_requests)
            if (r.contains(pathPart))
                return true;
        return false;
    }

private:
    struct Page {
        QByteArray type, body;
    };

    void answer(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        // A request may arrive in pieces: until the blank line is in, the bytes wait for the next
        // readyRead.
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
        buffer.clear();
        const QList<QByteArray> parts = line.split(' ');
        const QString target = parts.size() > 1 ? QString::fromLatin1(parts[1]) : QString();
        m_requests << QString::fromLatin1(parts.value(0)) + QLatin1Char(' ') + target;
        // The query is dropped only for the lookup: "/a?x=1" is noted whole but served as "/a".
        const QString path = target.section(QLatin1Char('?'), 0, 0);
        const auto it = m_pages.constFind(path);
        QByteArray reply;
        if (it == m_pages.constEnd())
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        else
            reply = "HTTP/1.1 200 OK\r\nContent-Type: " + it->type + "\r\nContent-Length: " + QByteArray::number(it->body.size()) +
                    "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + it->body;
        socket->write(reply);
        // Closes only after the pending bytes are written, so the reply is not cut short.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, Page> m_pages;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QStringList m_requests;
    int m_connections = 0;
};

} // namespace probetest
