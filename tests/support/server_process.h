// Real servers for network tests: a world-readable scratch folder for their configuration,
// fixtures and logs (their workers may run as another user), free loopback ports, and a child
// process started without a shell, waited for on its port and stopped by its pid.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <sys/types.h>

namespace testsupport {

// A fresh folder under /tmp, mode 0755, removed with its contents when the object goes.
class SharedFolder {
public:
    SharedFolder();
    ~SharedFolder();
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QString path(const QString& relative) const { return m_path + QLatin1Char('/') + relative; }
    // Writes a file (its folders made 0755, the file 0644); false on failure.
    bool write(const QString& relative, const QByteArray& bytes) const;
    // Makes a sub-folder that anyone may write (for a worker's logs).
    bool makeWritableFolder(const QString& relative) const;

private:
    QString m_path;
};

// A port on 127.0.0.1 that nobody listens on right now.
int freeLoopbackPort();
// True once something accepts connections on 127.0.0.1:port.
bool waitForPort(int port, std::chrono::milliseconds timeout);
// The full path of a program on PATH or in /usr/sbin and /sbin; empty when there is none.
QString findProgram(const QString& name);
// The last lines of a text file, for skip and failure messages.
QString tailOf(const QString& path, int lines = 8);

// A server in the foreground, stopped (SIGTERM, then SIGKILL) when the object goes.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the program and waits until the port accepts connections; false (with the reason
    // in error()) when it cannot be started, ends early or does not listen in time.
    bool start(const QString& program, const QStringList& arguments, int port,
               std::chrono::milliseconds readyTimeout = std::chrono::seconds(10));
    void stop();
    bool isRunning() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    QString error() const { return m_error; }

private:
    pid_t m_pid = -1;
    QString m_error;
};

} // namespace testsupport
