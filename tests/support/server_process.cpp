/*
 * Gives network tests a folder that other users can read, a loopback port to listen on, and a
 * child server that is ready before the test goes on. start() spawns the program, then polls the
 * child and its port in turn, so success means that the child still runs and that something
 * accepts connections. The state the process methods share is m_pid: positive while a child has
 * still to be reaped, -1 otherwise. Modes are set with chmod after creation, since the umask can
 * strip bits from those given at creation.
 */
#include "tests/support/server_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

// The connection is closed at once without sending data, so a server may log an empty client for
// each probe.
bool connectsTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

} // namespace

SharedFolder::SharedFolder()
{
    QByteArray pattern = "/tmp/zemtu-server-XXXXXX";
    // mkdtemp fills in the name inside pattern's own buffer and makes the folder 0700, hence the
    // chmod. If either call fails, m_path stays empty and isValid() is false.
    if (::mkdtemp(pattern.data()) && ::chmod(pattern.constData(), 0755) == 0)
        m_path = QString::fromLocal8Bit(pattern);
}

SharedFolder::~SharedFolder()
{
    // An empty path would make QDir mean the current directory, which must not be removed.
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

bool SharedFolder::write(const QString& relative, const QByteArray& bytes) const
{
    const QString full = path(relative);
    const QString folder = QFileInfo(full).path();
    if (!QDir().mkpath(folder))
        return false;
    // Climbs from the file's folder up to the root, which already has its mode: for
    // "conf/sites/a.conf" it opens conf/sites, then conf.
    for (QString f = folder; f.startsWith(m_path) && f != m_path; f = QFileInfo(f).path())
        ::chmod(QFile::encodeName(f).constData(), 0755);
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(full).constData(), 0644) == 0;
}

bool SharedFolder::makeWritableFolder(const QString& relative) const
{
    const QString full = path(relative);
    return QDir().mkpath(full) && ::chmod(QFile::encodeName(full).constData(), 0777) == 0;
}

int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free port, and getsockname reads back which one. The port is
    // not reserved once the socket is closed; 0 is the answer on failure.
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool waitForPort(int port, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (connectsTo(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

QString findProgram(const QString& name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

QString tailOf(const QString& path, int lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no %1)").arg(path);
    const QStringList all = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With 20 lines and a limit of 8, mid(12) gives the last 8; with 3 lines, 3 - 8 is negative
    // and max() makes it 0, so all are kept.
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(QLatin1Char('\n'));
}

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::start(const QString& program, const QStringList& arguments, int port,
                          std::chrono::milliseconds readyTimeout)
{
    // An earlier child is ended first, as its pid would be lost when m_pid is overwritten.
    stop();
    m_error.clear();
    // argv will hold raw pointers into these arrays, so they must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<QByteArray> args;
    args.push_back(QFile::encodeName(program));
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so program must be a path, such as findProgram() returns.
    // Output goes wherever the test's own output goes.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_error = QStringLiteral("cannot start %1").arg(program);
        return false;
    }
    m_pid = pid;
    const auto end = std::chrono::steady_clock::now() + readyTimeout;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        // WNOHANG answers 0 while the child runs and its pid once it has been reaped. From then on
        // the system may reuse the pid, so m_pid is cleared to keep stop() from signalling a
        // stranger.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            // This is the raw wait status, not the exit code: on Linux, exit code 1 shows as 256.
            m_error = QStringLiteral("%1 ended at once (status %2)").arg(program).arg(status);
            return false;
        }
        if (connectsTo(port)) {
            // Someone else on the port? Then ours ends at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_error = QStringLiteral("%1 ended at once (status %2)").arg(program).arg(status);
                return false;
            }
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_error = QStringLiteral("%1 does not listen on port %2").arg(program).arg(port);
    stop();
    return false;
}

void ServerProcess::stop()
{
    // The guard matters beyond skipping work: kill(-1, ...) would signal every process the user
    // may signal.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    for (int i = 0; i < 250; ++i) { // 5 s
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(m_pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait may block; it reaps the child so that no
    // zombie remains.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

} // namespace testsupport
