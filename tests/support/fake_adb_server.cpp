/*
 * Plays an adb server on a loopback port, with a local folder in place of the device's storage.
 * One thread accepts connections and gives each its own thread, where serve() reads requests until
 * one ends the connection or hands it to shell() or sync(). Shell commands are split into words
 * and carried out by runShell() on files under m_root, while sync() takes and sends whole files.
 * Both tell arrived() of a new syncData.xml, whose path broadcast() needs for its answer. What was
 * seen is kept in lists guarded by m_lock, which a test reads as copies.
 */
#include "tests/support/fake_adb_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace testsupport {

namespace {


// recv may hand over fewer bytes than asked for, so this goes on until all n are in. A closed
// connection or an error gives false, also when part of the bytes had already come.
bool readExact(int fd, void* buffer, std::size_t n)
{
    auto* p = static_cast<char*>(buffer);
    while (n > 0) {
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got <= 0)
            return false;
        p += got;
        n -= std::size_t(got);
    }
    return true;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    std::size_t n = std::size_t(bytes.size());
    while (n > 0) {
        // With MSG_NOSIGNAL a client that has hung up gives an error here; without it SIGPIPE
        // would end the whole test process.
        const ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        p += put;
        n -= std::size_t(put);
    }
    return true;
}

// Pads to four hex digits but never shortens: 41 gives "0029". The value must stay below 65536 to
// fit the field.
QByteArray hex4(int n)
{
    return QByteArray::number(n, 16).rightJustified(4, '0');
}

// The length counts bytes, not characters: "abc" is sent as "OKAY0003abc".
QByteArray okayWith(const QByteArray& payload)
{
    return "OKAY" + hex4(int(payload.size())) + payload;
}

// Same frame as okayWith: "device offline" has 14 bytes and goes out as "FAIL000edevice offline".
QByteArray failWith(const QByteArray& message)
{
    return "FAIL" + hex4(int(message.size())) + message;
}

// Sync frames carry binary numbers with the lowest byte first, unlike the hex digits of the
// requests before them: 65536 becomes the bytes 0, 0, 1, 0.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

// Reverses le32. Each byte is widened to unsigned before the shift, because a byte of 128 or more
// shifted by 24 would reach the sign bit of an int.
quint32 fromLe32(const unsigned char* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

QString md5Name(const QString& name)
{
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

// Splits a line into words in one pass, as a shell would, but expands nothing. `special` reports
// characters a real shell would act on, `unbalanced` a quote that is never closed; either pointer
// may be null. `special` is written on each call, while `unbalanced` is only ever set to true, so
// the caller has to start it at false.
QStringList SplitShellWords(const QString& line, bool* special, bool* unbalanced)
{
    QStringList words;
    QString word;
    // Kept apart from word.isEmpty() so that a quoted empty word still counts: a '' b gives three
    // words, the middle one empty.
    bool inWord = false;
    bool bad = false;
    const auto flush = [&] {
        if (inWord)
            words << word;
        word.clear();
        inWord = false;
    };
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\'')) {
            const int end = line.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) {
                if (unbalanced)
                    *unbalanced = true;
                bad = true;
                break;
            }
            // Quoted text is added to the current word and does not end it, so a'b c'd comes out
            // as the single word "ab cd". Nothing inside single quotes is marked as special.
            word += line.mid(i + 1, end - i - 1);
            inWord = true;
            i = end;
        } else if (c == QLatin1Char('"')) {
            int j = i + 1;
            for (; j < line.size() && line.at(j) != QLatin1Char('"'); ++j) {
                const QChar d = line.at(j);
                if (d == QLatin1Char('$') || d == QLatin1Char('`'))
                    bad = true; // expansions inside double quotes
                // The character after a backslash is taken as it is, so an escaped quote does not
                // close the string and an escaped dollar sign is not marked as an expansion.
                if (d == QLatin1Char('\\') && j + 1 < line.size()) {
                    ++j;
                    word += line.at(j);
                } else {
                    word += d;
                }
            }
            // The inner loop ran off the end of the line without meeting the closing quote.
            if (j >= line.size()) {
                if (unbalanced)
                    *unbalanced = true;
                bad = true;
                break;
            }
            inWord = true;
            i = j;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 < line.size())
                word += line.at(++i);
            inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            flush();
        } else if (c == QLatin1Char('>')) {
            // A redirection ends the word before it and becomes a word of its own, so a>b and a >
            // b give the same three words.
            flush();
            words << QStringLiteral(">");
        } else if (QStringLiteral(";|&<()$`\n*?[~#{}").contains(c)) {
            // The character is kept in the word, but the line is marked, and runShell() refuses a
            // marked line as a whole.
            bad = true;
            word += c;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it to end it.
    flush();
    if (special)
        *special = bad;
    return words;
}

// The socket is bound and listening, and m_port is known, before the thread starts, so a client
// can connect as soon as the constructor is done.
FakeAdbServer::FakeAdbServer(const QString& root) : m_root(QDir(root).absolutePath())
{
    QDir().mkpath(m_root + QStringLiteral("/sdcard"));
    // Close-on-exec keeps programs started by the test from inheriting the socket and holding the
    // port open.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname below tells which one it was.
    address.sin_port = 0;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listen, 16);
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { acceptLoop(); });
}

// The accept thread is joined first because it is the one that adds to m_connections; only then
// can the list be walked. A connection thread waiting in recv ends when its client closes, so
// clients must be finished before the server is destroyed.
FakeAdbServer::~FakeAdbServer()
{
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    if (m_thread.joinable())
        m_thread.join();
    for (std::thread& t : m_connections)
        if (t.joinable())
            t.join();
}

// The added slash makes a relative path land under m_root too: "sdcard/a" and "/sdcard//a" both
// lead to m_root + "/sdcard/a".
QString FakeAdbServer::localPath(const QString& devicePath) const
{
    return m_root + QDir::cleanPath(QStringLiteral("/") + devicePath);
}

// The list is copied while the lock is held, since connection threads may be adding to it. The
// getters that follow do the same.
QStringList FakeAdbServer::shellCommands() const
{
    std::lock_guard lock(m_lock);
    return m_commands;
}

QStringList FakeAdbServer::broadcasts() const
{
    std::lock_guard lock(m_lock);
    return m_broadcasts;
}

QStringList FakeAdbServer::refused() const
{
    std::lock_guard lock(m_lock);
    return m_refused;
}

QStringList FakeAdbServer::pushed() const
{
    std::lock_guard lock(m_lock);
    return m_pushed;
}

QList<QByteArray> FakeAdbServer::dataDocuments() const
{
    std::lock_guard lock(m_lock);
    return m_documents;
}

QStringList FakeAdbServer::targets() const
{
    std::lock_guard lock(m_lock);
    return m_targets;
}

QString FakeAdbServer::serialOf(int device)
{
    // Numbers start at one and have four digits: device 0 ends in 0001, device 11 in 0012.
    return QStringLiteral("zemtu-fake-%1").arg(device + 1, 4, 10, QLatin1Char('0'));
}

// Arms a single break. sync() counts nth down at each push whose path contains pathPart, so with
// nth 2 the first such push goes through and the second is cut.
void FakeAdbServer::cutDuringPush(const QString& pathPart, int nth)
{
    std::lock_guard lock(m_lock);
    m_cutPath = pathPart;
    m_cutNth = nth;
}

// Unlike the cut, this is not used up: sync() refuses each matching push until another path part
// is set.
void FakeAdbServer::refuseRoomFor(const QString& pathPart)
{
    std::lock_guard lock(m_lock);
    m_noRoomPath = pathPart;
}

// Takes m_lock itself, so callers let go of it first. A document is added at each arrival, also
// when the same path comes again, while m_lastData keeps only the latest path.
void FakeAdbServer::arrived(const QString& path, const QByteArray& content)
{
    std::lock_guard lock(m_lock);
    m_pushed << path;
    if (path.endsWith(QLatin1String("/syncData.xml"))) {
        m_lastData = path;
        m_documents << content;
    }
}

void FakeAdbServer::acceptLoop()
{
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        // The wait is limited to 100 ms so that the loop sees m_stop even when no client comes.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // fd is captured by value because it belongs to this round of the loop. serve() returns
        // from many places and leaves the closing to this lambda.
        m_connections.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

// A request is four hex digits of length and then the text, as in "000chost:version". After
// choosing a device the loop goes round for the service that follows; any other request ends the
// connection once it is handled.
void FakeAdbServer::serve(int fd)
{
    QString target = QStringLiteral("any");
    // A hung server holds the connection without a word until the test ends.
    while (slow && !m_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (;;) {
        char head[4];
        if (!readExact(fd, head, 4))
            return;
        bool ok = false;
        const int length = QByteArray(head, 4).toInt(&ok, 16);
        // A length that is not hex or lies outside the range ends the connection without an
        // answer, before a buffer is made for it.
        if (!ok || length <= 0 || length > 65536)
            return;
        QByteArray request(length, '\0');
        if (!readExact(fd, request.data(), std::size_t(length)))
            return;
        if (request == "host:version") {
            // The number is itself sent as four hex digits inside the counted answer, which makes
            // "OKAY00040029".
            writeAll(fd, okayWith(hex4(41)));
            return;
        }
        if (request == "host:kill") {
            writeAll(fd, "OKAY");
            return;
        }
        if (request == "host:devices" || request == "host:devices-l") {
            QByteArray list;
            // An unplugged device gives an empty list, still answered with OKAY and length 0000.
            for (int d = 0; d < devices && !unplugged; ++d)
                list += serialOf(d).toUtf8() + (offline ? "\toffline\n" : "\tdevice\n");
            writeAll(fd, okayWith(list));
            return;
        }
        if (request.endsWith(":features") || request == "host:host-features") {
            writeAll(fd, okayWith(QByteArray()));
            return;
        }
        const bool any = request == "host:transport-any" || request == "host:tport:any";
        const bool bySerial = request.startsWith("host:transport:") || request.startsWith("host:tport:serial:");
        if (any || bySerial) {
            // Taking what follows the last colon serves both forms, "host:transport:" and
            // "host:tport:serial:", as long as the serial has no colon.
            const QString serial = any ? QString() : QString::fromUtf8(request.mid(request.lastIndexOf(':') + 1));
            bool known = false;
            for (int d = 0; d < devices; ++d)
                known = known || serial == serialOf(d);
            QByteArray refusal;
            // The order decides which message wins: unplugged comes before offline, and offline is
            // reported even for a serial that is not known.
            if (unplugged)
                refusal = any ? "no devices/emulators found" : "device '" + serial.toUtf8() + "' not found";
            else if (offline)
                refusal = "device offline";
            else if (any && devices > 1)
                refusal = "more than one device/emulator";
            else if (!any && !known)
                refusal = "device '" + serial.toUtf8() + "' not found";
            if (!refusal.isEmpty()) {
                writeAll(fd, failWith(refusal));
                return;
            }
            target = any ? QStringLiteral("any") : serial;
            // The tport form expects eight more bytes after OKAY, here the number 1 as a 64-bit
            // little-endian value.
            writeAll(fd, request.startsWith("host:tport:") ? "OKAY" + le32(1) + le32(0) : QByteArray("OKAY"));
            continue; // the service follows on the same connection
        }
        // Noted only once a service is asked for, so choosing a device and then hanging up leaves
        // no entry.
        if (request.startsWith("shell:") || request == "sync:") {
            std::lock_guard lock(m_lock);
            m_targets << target;
        }
        if (request.startsWith("shell:")) {
            shell(fd, QString::fromUtf8(request.mid(6)));
            return;
        }
        if (request == "sync:") {
            writeAll(fd, "OKAY");
            sync(fd);
            return;
        }
        writeAll(fd, failWith("unknown service " + request));
        return;
    }
}

// The command is recorded before it runs, so refused ones are in the list as well. No length or
// exit code goes with the output: its end is the closing of the connection, and a failure shows
// only in the text.
void FakeAdbServer::shell(int fd, const QString& command)
{
    {
        std::lock_guard lock(m_lock);
        m_commands << command;
    }
    writeAll(fd, "OKAY");
    writeAll(fd, runShell(command).toUtf8());
}

void FakeAdbServer::refuse(const QString& command)
{
    std::lock_guard lock(m_lock);
    m_refused << command;
}

// Carries out a small set of commands on the local files and returns what they would print. Each
// branch asks for an exact number of operands or a minimum, and a command that fits none reaches
// the end, where it is recorded as refused.
QString FakeAdbServer::runShell(const QString& command)
{
    bool special = false;
    bool unbalanced = false;
    QStringList w = SplitShellWords(command, &special, &unbalanced);
    if (special || unbalanced || w.isEmpty()) {
        refuse(command);
        return QStringLiteral("sh: refused\n");
    }
    const auto underCard = [](const QString& p) {
        return p == QLatin1String("/sdcard") || p.startsWith(QLatin1String("/sdcard/"));
    };
    // "--" may end the options.
    const auto operands = [&](int from) {
        // For rm -rf -- /sdcard/a the words from index 2 are "--" and the path, and only the path
        // is left.
        QStringList out = w.mid(from);
        if (!out.isEmpty() && out.first() == QLatin1String("--"))
            out.removeFirst();
        return out;
    };
    const QString verb = w.first();
    if (verb == QLatin1String("am") && w.size() == 4 && w[1] == QLatin1String("broadcast") && w[2] == QLatin1String("-a") &&
        !w[3].startsWith(QLatin1Char('-'))) {
        broadcast(w[3]);
        return QStringLiteral("Broadcasting: Intent { act=%1 }\nBroadcast completed: result=0\n").arg(w[3]);
    }
    // value(1) gives an empty string when the word is missing, where w[1] would need it to exist.
    const bool withOption = (verb == QLatin1String("ls") && w.value(1) == QLatin1String("-l")) ||
                            (verb == QLatin1String("mkdir") && w.value(1) == QLatin1String("-p")) ||
                            (verb == QLatin1String("rm") && w.value(1) == QLatin1String("-rf"));
    const bool statSize = verb == QLatin1String("stat") && w.value(1) == QLatin1String("-c") && w.value(2) == QLatin1String("%s");
    const QStringList args = operands(statSize ? 3 : withOption ? 2 : 1);
    // Checked before a verb touches a file. ".." has to be caught here because localPath() folds
    // it away: "/sdcard/../x" would become m_root + "/x". An option not taken off above fails the
    // check too, so ls -a /sdcard is refused.
    for (const QString& a : args)
        if (a != QLatin1String(">") && (!underCard(a) || a.contains(QLatin1String("/../")) || a.endsWith(QLatin1String("/.."))))
            return refuse(command), QStringLiteral("sh: refused\n");
    if (verb == QLatin1String("rm") && args.size() == 1) {
        // removeRecursively() deals with a folder and the remove() after it with a plain file; the
        // one that does not fit does nothing. A missing path gives no output either.
        if (withOption)
            QDir(localPath(args[0])).removeRecursively();
        QFile::remove(localPath(args[0]));
        return QString();
    }
    if (verb == QLatin1String("mkdir") && args.size() == 1) {
        if (withOption)
            return QDir().mkpath(localPath(args[0])) ? QString() : QStringLiteral("mkdir: '%1': Not a directory\n").arg(args[0]);
        return QDir().mkdir(localPath(args[0])) ? QString() : QStringLiteral("mkdir: '%1': File exists\n").arg(args[0]);
    }
    if (statSize && args.size() == 1) {
        // Without modernTools the device has no stat command, and a client has to get the size
        // from ls -l.
        if (!modernTools)
            return QStringLiteral("stat: not found\n");
        const QFileInfo info(localPath(args[0]));
        if (!info.exists())
            return QStringLiteral("stat: '%1': No such file or directory\n").arg(args[0]);
        return QStringLiteral("%1\n").arg(info.size());
    }
    if (verb == QLatin1String("rmdir") && args.size() == 1) {
        QDir().rmdir(localPath(args[0]));
        return QString();
    }
    if (verb == QLatin1String("ls") && w.size() >= 3 && w[1] == QLatin1String("-l") && args.size() == 1) {
        const QFileInfo info(localPath(args[0]));
        if (!info.exists())
            return QStringLiteral("%1: No such file or directory\n").arg(args[0]);
        if (info.isDir()) {
            // The two listings differ in layout: the modern one has a total line and a link count,
            // which makes the size the fifth column instead of the fourth.
            QString out = modernTools ? QStringLiteral("total 8\n") : QString();
            for (const QFileInfo& e : QDir(info.filePath()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name))
                out += QStringLiteral("%1%2 root sdcard_rw %3 2026-12-17 10:00 %4\n")
                           .arg(e.isDir() ? QStringLiteral("drwxrwx---") : QStringLiteral("-rw-rw----"),
                                modernTools ? QStringLiteral(" 1") : QString(), QString::number(e.isDir() ? 4096 : e.size()),
                                e.fileName());
            return out;
        }
        if (modernTools) // toybox: the link count comes before the owner
            return QStringLiteral("-rw-rw---- 1 root sdcard_rw %1 2026-12-17 10:00 %2\n").arg(info.size()).arg(args[0]);
        // The older form prints only the file's name, the modern one the path as it was given.
        return QStringLiteral("-rw-rw---- root sdcard_rw %1 2026-12-17 10:00 %2\n").arg(info.size()).arg(info.fileName());
    }
    if (verb == QLatin1String("df") && args.size() == 1) {
        if (!QFileInfo(localPath(args[0])).isDir())
            return QStringLiteral("df: %1: No such file or directory\n").arg(args[0]);
        // Both numbers are read once, so used and available add up within one answer even if a
        // test changes them meanwhile. With 1000 in total and 300 free, 700 are used; when full is
        // set, all 1000 are.
        const long long total = totalKb.load();
        const long long free = full ? 0 : freeKb.load();
        if (modernTools)
            return QStringLiteral("Filesystem     1K-blocks    Used Available Use% Mounted on\n/dev/fuse %1 %2 %3 50% /sdcard\n")
                .arg(total).arg(total - free).arg(free);
        return QStringLiteral("%1: %2K total, %3K used, %4K available (block size 4096)\n")
            .arg(args[0]).arg(total).arg(total - free).arg(free);
    }
    // Several files into a folder, each under its own name.
    if (verb == QLatin1String("mv") && args.size() >= 2 && QFileInfo(localPath(args.last())).isDir()) {
        QString out;
        const QString into = localPath(args.last());
        for (int i = 0; i + 1 < args.size(); ++i) {
            const QFileInfo from(localPath(args[i]));
            // A missing source is reported and skipped, and the remaining ones are still moved.
            if (!from.exists()) {
                out += QStringLiteral("mv: '%1': No such file or directory\n").arg(args[i]);
                continue;
            }
            const QString to = into + QLatin1Char('/') + from.fileName();
            // QFile::rename does not replace an existing file, so the old one has to go first.
            QFile::remove(to);
            QFile::rename(from.filePath(), to);
        }
        return out;
    }
    // Reached only when the target is not an existing folder, since the branch above takes that
    // case.
    if (verb == QLatin1String("mv") && args.size() == 2) {
        if (!QFileInfo::exists(localPath(args[0])))
            return QStringLiteral("mv: '%1': No such file or directory\n").arg(args[0]);
        QFile::remove(localPath(args[1]));
        QFile::rename(localPath(args[0]), localPath(args[1]));
        QFile moved(localPath(args[1]));
        // A document pushed under another name and then renamed counts as arrived only here, under
        // its final path.
        if (args[1].endsWith(QLatin1String("/syncData.xml")) && moved.open(QIODevice::ReadOnly))
            arrived(args[1], moved.readAll());
        return QString();
    }
    // Fits cat a b > c, where the operands are a, b, ">" and c. Both inputs are read before the
    // output is opened, because opening it empties it and it may be one of the inputs. An input
    // that cannot be opened adds nothing.
    if (verb == QLatin1String("cat") && args.size() == 4 && args[2] == QLatin1String(">")) {
        QByteArray joined;
        for (int i = 0; i < 2; ++i) {
            QFile in(localPath(args[i]));
            if (in.open(QIODevice::ReadOnly))
                joined += in.readAll();
        }
        QFile out(localPath(args[3]));
        if (out.open(QIODevice::WriteOnly))
            out.write(joined);
        return QString();
    }
    refuse(command);
    return QStringLiteral("sh: refused\n");
}

// Answers a broadcast as the app on the device would, by leaving files for the client to find. The
// path of the last document is copied under the lock, so the file work is done without holding it.
void FakeAdbServer::broadcast(const QString& word)
{
    QString lastData;
    {
        std::lock_guard lock(m_lock);
        m_broadcasts << word;
        lastData = m_lastData;
    }
    const QString temp = localPath(QStringLiteral("/sdcard/Zemtu/Zemtu2/") + md5Name(QStringLiteral("Temp")));
    if (word == QLatin1String("Sync_Request") && !appSilent) {
        // QFile::copy does not overwrite, so an earlier answer is removed first. If there is no
        // status.syn, no answer is left at all.
        QFile::remove(temp + QStringLiteral("/status.resp"));
        QFile::copy(temp + QStringLiteral("/status.syn"), temp + QStringLiteral("/status.resp"));
    } else if (word == QLatin1String("SyncVerCheck") && !oldApp) {
        QFile f(temp + QStringLiteral("/status_ver_vaild.resp"));
        if (f.open(QIODevice::WriteOnly))
            f.write("1");
    } else if (word == QLatin1String("SyncData") && !lastData.isEmpty()) {
        // The answer lies beside the document, its name with ".resp" added. Before the first
        // document has arrived there is no path, and nothing is written.
        QFile f(localPath(lastData + QStringLiteral(".resp")));
        if (f.open(QIODevice::WriteOnly))
            f.write("1");
    }
    // Does not depend on the word: while cancelled is set, each broadcast leaves this file, and
    // the folder is made if it is missing.
    if (cancelled) {
        QDir().mkpath(temp);
        QFile f(temp + QStringLiteral("/cancel.act"));
        if (f.open(QIODevice::WriteOnly))
            f.write("1");
    }
}

// Each request is a four-letter id, a little-endian length and that many bytes of argument. The
// loop ends at QUIT, a closed connection or a frame that cannot be followed; a FAIL answer leaves
// the connection open for the next request.
void FakeAdbServer::sync(int fd)
{
    for (;;) {
        unsigned char head[8];
        if (!readExact(fd, head, 8))
            return;
        const QByteArray id(reinterpret_cast<const char*>(head), 4);
        const quint32 length = fromLe32(head + 4);
        if (id == "QUIT")
            return;
        // Checked before the buffer is made, as a garbled length could ask for up to 4 GiB.
        if (length > 1024 * 1024)
            return;
        QByteArray argument(int(length), '\0');
        if (length && !readExact(fd, argument.data(), length))
            return;
        if (id == "STAT") {
            const QString path = QString::fromUtf8(argument);
            const QFileInfo info(localPath(path));
            // A missing path is not an error in this protocol: it is answered with STAT and three
            // zeros.
            quint32 mode = 0, size = 0;
            if (path.startsWith(QLatin1String("/sdcard")) && info.exists()) {
                mode = info.isDir() ? 040755 : 0100644;
                size = quint32(info.size());
            }
            writeAll(fd, "STAT" + le32(mode) + le32(size) + le32(mode ? 1700000000 : 0));
        } else if (id == "RECV") {
            const QString path = QString::fromUtf8(argument);
            QFile in(localPath(path));
            if (!path.startsWith(QLatin1String("/sdcard")) || !in.open(QIODevice::ReadOnly)) {
                const QByteArray m = "No such file or directory";
                writeAll(fd, "FAIL" + le32(quint32(m.size())) + m);
                continue;
            }
            const QByteArray all = in.readAll();
            // A file of 150000 bytes goes out as blocks of 65536, 65536 and 18928. An empty file
            // sends no block, only DONE.
            for (int at = 0; at < all.size(); at += 65536) {
                const QByteArray chunk = all.mid(at, 65536);
                writeAll(fd, "DATA" + le32(quint32(chunk.size())) + chunk);
            }
            writeAll(fd, "DONE" + le32(0));
        } else if (id == "SEND") {
            // The argument is the path, a comma and the file mode. The last comma is the one to
            // split at, since the path may contain others; the mode is not used.
            const int comma = argument.lastIndexOf(',');
            const QString path = QString::fromUtf8(comma >= 0 ? argument.left(comma) : argument);
            bool cut = false;
            {
                std::lock_guard lock(m_lock);
                // The countdown stands last in the condition, so only pushes with a matching path
                // are counted. Clearing the path makes the cut happen once.
                if (!m_cutPath.isEmpty() && path.contains(m_cutPath) && --m_cutNth == 0) {
                    cut = true;
                    m_cutPath.clear();
                }
            }
            QByteArray content;
            bool done = false;
            while (!done) {
                unsigned char h[8];
                if (!readExact(fd, h, 8))
                    return;
                const QByteArray kind(reinterpret_cast<const char*>(h), 4);
                const quint32 n = fromLe32(h + 4);
                if (kind == "DATA") {
                    if (n > 1024 * 1024)
                        return;
                    QByteArray chunk(int(n), '\0');
                    if (n && !readExact(fd, chunk.data(), n))
                        return;
                    content += chunk;
                    // The cut comes at the first DATA block: of 1000 bytes received, 501 are
                    // written. Setting unplugged makes later connections find no device, and
                    // returning without an answer closes this one.
                    if (cut) {
                        // Half of it lands, then the cable is out: the connection drops.
                        QDir().mkpath(QFileInfo(localPath(path)).path());
                        QFile part(localPath(path));
                        if (part.open(QIODevice::WriteOnly))
                            part.write(content.left(content.size() / 2 + 1));
                        unplugged = true;
                        return;
                    }
                } else if (kind == "DONE") {
                    // The number after DONE is not a length, so no bytes are read for it.
                    done = true;
                } else {
                    return;
                }
            }
            // Tested only after the whole content has been read. A refusal any earlier would leave
            // the rest of the file in the stream, to be taken for the next request.
            if (!path.startsWith(QLatin1String("/sdcard/")) || path.contains(QLatin1String("/../"))) {
                const QByteArray m = "refused";
                writeAll(fd, "FAIL" + le32(quint32(m.size())) + m);
                continue;
            }
            // adb makes the missing folders of a pushed file.
            QDir().mkpath(QFileInfo(localPath(path)).path());
            bool noRoom = false;
            {
                std::lock_guard lock(m_lock);
                noRoom = !m_noRoomPath.isEmpty() && path.contains(m_noRoomPath);
            }
            QFile out(localPath(path));
            // The forced failures are tested before open(), so a push refused by them neither
            // creates the file nor empties an existing one. A short write is reported as a lack of
            // space too.
            if (full || noRoom || (failMediaPush && path.contains(QLatin1String(".mp3"))) || !out.open(QIODevice::WriteOnly) ||
                out.write(content) != content.size()) {
                const QByteArray m = "No space left on device";
                writeAll(fd, "FAIL" + le32(quint32(m.size())) + m);
                continue;
            }
            // Closing writes out what QFile still buffers, so whoever acts on the record or on the
            // OKAY finds the complete file.
            out.close();
            arrived(path, content);
            writeAll(fd, "OKAY" + le32(0));
        } else {
            const QByteArray m = "unknown request";
            writeAll(fd, "FAIL" + le32(quint32(m.size())) + m);
        }
    }
}

} // namespace testsupport
