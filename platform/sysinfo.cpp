/*
 * Answers questions about the running Linux system (kernel, distribution, user and groups, DMI
 * fields, disk space, network, processors) and sends lines to the system log. The functions mostly
 * stand alone, turning a system call or a small file into a plain value, and report failure
 * through that value: empty, false, std::nullopt or a fallback. What they share is a DMI folder, a
 * log socket path and a network test, which setters replace under one mutex and readers copy out
 * under it before use.
 */
#include "platform/sysinfo.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QNetworkInterface>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>
#include <thread>

#include <cerrno>
#include <sched.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <syslog.h>
#include <unistd.h>

namespace platform {

namespace {

// Not recursive: code holding it must not call dmiFolder() or a setter, which lock it themselves.
std::mutex g_mutex; // guards the replaceable parts below
QString g_dmiFolder;
QString g_syslogSocket;
NetworkAliveTest g_networkTest;

constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time, by then perhaps reused for another
    // file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

// Takes up to three leading numbers: "6.8.0-45-generic" gives 6, 8, 0. For "6.1" the third capture
// is empty and toInt() makes it 0. Without a leading digit only the release text is set.
KernelVersion parseKernelRelease(const QString& release)
{
    KernelVersion v;
    v.release = release;
    static const QRegularExpression re(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const auto m = re.match(release);
    if (m.hasMatch()) {
        v.major = m.captured(1).toInt();
        v.minor = m.captured(2).toInt();
        v.patch = m.captured(3).toInt();
    }
    return v;
}

KernelVersion kernelVersion()
{
    struct utsname u {};
    if (::uname(&u) != 0)
        return {};
    KernelVersion v = parseKernelRelease(QString::fromLocal8Bit(u.release));
    v.sysname = QString::fromLocal8Bit(u.sysname);
    return v;
}

QString prettyNameFromOsRelease(const QByteArray& text)
{
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("PRETTY_NAME="))
            continue;
        QByteArray value = line.mid(12);
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
            && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        QByteArray out;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the character after it kept, so \" becomes "; a backslash
            // at the very end has nothing to escape and stays.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            out += value[i];
        }
        return QString::fromUtf8(out);
    }
    return {};
}

QString osReleaseText()
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        // The first file that opens decides, even when it holds no PRETTY_NAME.
        if (f.open(QIODevice::ReadOnly))
            return prettyNameFromOsRelease(f.read(64 * 1024));
    }
    return {};
}

std::uint32_t userId()
{
    return ::getuid();
}

std::uint32_t primaryGroupId()
{
    return ::getgid();
}

std::vector<std::uint32_t> groupIds()
{
    // The primary group goes first, as getgroups() need not list it; the search below keeps it
    // from appearing twice.
    std::vector<std::uint32_t> out{::getgid()};
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> gids(static_cast<size_t>(n));
        // On failure this is -1, the loop does not run and the primary group alone is returned.
        const int got = ::getgroups(n, gids.data());
        for (int i = 0; i < got; ++i) {
            if (std::find(out.begin(), out.end(), gids[size_t(i)]) == out.end())
                out.push_back(gids[size_t(i)]);
        }
    }
    return out;
}

QString userName()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() answers -1 when it knows no limit, hence the fixed size.
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // A user without an entry gives 0 with a null result, so both are checked. The name points
    // into buf and is copied before that goes away. Otherwise USER is used, then the numeric id.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    const QByteArray env = qgetenv("USER");
    return env.isEmpty() ? QString::number(::getuid()) : QString::fromLocal8Bit(env);
}

QString computerName()
{
    char buf[256] = {};
    // One byte less than the buffer keeps the last zero in place, even for a name cut short.
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return QString::fromLocal8Bit(buf);
}

QString dmiFolder()
{
    std::lock_guard lock(g_mutex);
    return g_dmiFolder.isEmpty() ? QStringLiteral("/sys/class/dmi/id") : g_dmiFolder;
}

void setDmiFolderForTesting(const QString& folder)
{
    std::lock_guard lock(g_mutex);
    g_dmiFolder = folder;
}

DmiField readDmiField(const QString& name)
{
    DmiField field;
    // The serial numbers (product_serial, board_serial, chassis_serial) are never read.
    static const QStringList allowed{QStringLiteral("sys_vendor"), QStringLiteral("product_name"),
                                     QStringLiteral("board_vendor")};
    if (!allowed.contains(name))
        return field;
    QFile f(dmiFolder() + '/' + name);
    if (!f.exists())
        return field;
    if (!f.open(QIODevice::ReadOnly)) {
        field.state = DmiField::State::Unreadable;
        return field;
    }
    field.state = DmiField::State::Value;
    // The text is kept as read, including a trailing newline.
    field.value = QString::fromUtf8(f.read(4096));
    return field;
}

void setSyslogSocketForTesting(const QString& path)
{
    std::lock_guard lock(g_mutex);
    g_syslogSocket = path;
}

bool writeSyslog(const QString& ident, int severity, const QString& message)
{
    QString socketPath;
    {
        std::lock_guard lock(g_mutex);
        socketPath = g_syslogSocket.isEmpty() ? QStringLiteral("/dev/log") : g_syslogSocket;
    }
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // ">=" leaves room for the terminating zero, which the zeroed addr supplies.
    if (size_t(path.size()) >= sizeof addr.sun_path)
        return false;
    std::copy(path.begin(), path.end(), addr.sun_path);

    // RFC 3164 form, as syslog(3) writes it: "<PRI>Mmm dd hh:mm:ss ident[pid]: text".
    const int pri = LOG_USER | (severity & LOG_PRIMASK);
    const QDateTime now = QDateTime::currentDateTime();
    // The C locale keeps the month name English whatever the user's language.
    const QString stamp = QLocale::c().toString(now, QStringLiteral("MMM ")) // day padded with a blank
                          + QStringLiteral("%1 ").arg(now.date().day(), 2)
                          + QLocale::c().toString(now, QStringLiteral("hh:mm:ss"));
    QString text = message;
    text.remove(QChar(0));
    // With severity 3 the line starts with "<11>": LOG_USER is 8, and the mask keeps the low three
    // bits of the severity.
    QByteArray line = "<" + QByteArray::number(pri) + ">" + stamp.toUtf8() + " "
                      + (ident.isEmpty() ? QByteArray("zemtu") : ident.toUtf8()) + "["
                      + QByteArray::number(::getpid()) + "]: " + text.toUtf8();
    line.truncate(8192);

    // A socket's type is fixed when it is made, so the second round opens a new one.
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        Fd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
        if (fd.get() < 0)
            return false;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            if (errno == EPROTOTYPE)
                continue; // the log listens on a stream socket
            return false;
        }
        // A datagram is a record by itself; on a stream the newline marks its end.
        const QByteArray out = type == SOCK_STREAM ? line + '\n' : line;
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that could end the
        // process. A partial send counts as failure.
        const ssize_t sent = ::send(fd.get(), out.constData(), size_t(out.size()), MSG_NOSIGNAL);
        return sent == out.size();
    }
    return false;
}

std::optional<DiskSpace> diskSpace(const QString& path)
{
    struct statvfs s {};
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &s) != 0)
        return std::nullopt;
    DiskSpace d;
    // The block counts are in units of f_frsize; f_bsize stands in when that is 0.
    const std::uint64_t unit = s.f_frsize ? s.f_frsize : s.f_bsize;
    // f_bavail leaves out blocks reserved for root, which f_bfree includes. 1000 blocks of 4096
    // bytes give 4096000; the cast makes the product 64 bits wide.
    d.available = std::uint64_t(s.f_bavail) * unit;
    d.free = std::uint64_t(s.f_bfree) * unit;
    d.total = std::uint64_t(s.f_blocks) * unit;
    d.readOnly = (s.f_flag & ST_RDONLY) != 0;
    return d;
}

// False also when the path is empty or cannot be examined.
bool isFatFileSystem(const QString& path)
{
    struct statfs s {};
    if (path.isEmpty() || ::statfs(QFile::encodeName(path).constData(), &s) != 0)
        return false;
    return long(s.f_type) == kMsdosMagic || long(s.f_type) == kExfatMagic;
}

bool isNetworkAlive(std::uint32_t* flags)
{
    NetworkAliveTest test;
    {
        std::lock_guard lock(g_mutex);
        // Copied so that the test runs without the lock and may itself call setNetworkAliveTest().
        test = g_networkTest;
    }
    if (flags)
        *flags = 0;
    if (test)
        return test(flags);
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const auto f = i.flags();
        // One interface that is up, running, not loopback and has an address is enough; whether
        // anything beyond it can be reached is not checked.
        if (!(f & QNetworkInterface::IsUp) || !(f & QNetworkInterface::IsRunning)
            || (f & QNetworkInterface::IsLoopBack) || i.addressEntries().isEmpty())
            continue;
        if (flags)
            *flags = kNetworkAliveLan;
        return true;
    }
    return false;
}

std::vector<unsigned char> threadProcessorSet()
{
    // The set is sized for the machine's processors, which may number more than a cpu_set_t holds.
    const long configured = std::max(1L, ::sysconf(_SC_NPROCESSORS_CONF));
    // The kernel refuses a set smaller than its own mask, so CPU_SETSIZE is the minimum: with
    // 1024, a machine of 8 processors gets 128 bytes.
    const int size = int(std::max<long>(configured, CPU_SETSIZE));
    std::vector<unsigned char> set(CPU_ALLOC_SIZE(size), 0);
    if (::sched_getaffinity(0, set.size(), reinterpret_cast<cpu_set_t*>(set.data())) != 0)
        set.clear();
    return set;
}

// Takes a set from threadProcessorSet(). An empty one, its sign of failure, changes nothing and
// counts as success.
bool holdThreadToProcessors(const std::vector<unsigned char>& set)
{
    return set.empty() || ::sched_setaffinity(0, set.size(), reinterpret_cast<const cpu_set_t*>(set.data())) == 0;
}

int usableProcessorCount()
{
    const std::vector<unsigned char> set = threadProcessorSet();
    const int count = set.empty() ? 0 : CPU_COUNT_S(set.size(), reinterpret_cast<const cpu_set_t*>(set.data()));
    // hardware_concurrency() may answer 0 when it does not know, so the result is at least 1.
    return count > 0 ? count : int(std::max(1u, std::thread::hardware_concurrency()));
}

// An empty test brings back the look at the real interfaces.
void setNetworkAliveTest(NetworkAliveTest test)
{
    std::lock_guard lock(g_mutex);
    g_networkTest = std::move(test);
}

} // namespace platform
