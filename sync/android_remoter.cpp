/*
 * Drives an Android device through the adb program: public calls turn a caller's path into a
 * device path, run one or more adb commands and reduce the outcome to a flag, size or small code.
 * The run helper is shared by these paths and also keeps the last error, the lost-device flag and
 * the validity of the free space reading. What is learned about folders is cached per device path,
 * so calls that change a folder must update or void its entry. A connection check picks the serial
 * first; a remote file is opened before it is written; staged files reach their places only at a
 * commit.
 */
#include "sync/android_remoter.h"

#include "platform/paths.h"
#include "platform/process.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace devsync {

namespace {

// Works on its own copy of the string, so the caller's path keeps its backslashes. Cached folder
// keys and the searches for the last slash rely on this having run first.
QString slashes(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// The plain, undigested name. The command answers build their paths from this constant and not
// from tempFolder, so changing that member alone does not move them.
const QString kTemp = QStringLiteral("/sdcard/Zemtu/Zemtu2/Temp/");

} // namespace

AndroidRemoter::AndroidRemoter()
{
    deviceKind = DEVICE_ANDROID;
    tempFolder = kTemp;
    podcastFolder = QStringLiteral("/sdcard/Zemtu/Zemtu2/Podcast/");
    scrapbookFolder = QStringLiteral("/sdcard/Zemtu/Zemtu2/Scrapbook/");
    exporter.titleDocumentWanted = true;
}

// Catches what is left when an operation returned before its own deletion. Only recorded paths are
// touched.
AndroidRemoter::~AndroidRemoter()
{
    for (const QString& path : std::as_const(m_made))
        QFile::remove(path);
}

QString AndroidRemoter::DigestFolderName(const QString& name)
{
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Replaces just the last component, leaving its parents readable. The path must not end in a
// slash: the part after it would be empty, and that would be digested instead of the folder's
// name.
QString AndroidRemoter::MapDeviceFolder(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return path.left(slash + 1) + DigestFolderName(path.mid(slash + 1));
}

// Digests the folder that holds the file and keeps the file name, slash included. A bare name has
// no folder to digest and comes back unchanged.
QString AndroidRemoter::MapDeviceFilePath(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return path;
    return MapDeviceFolder(path.left(slash)) + path.mid(slash);
}

// Inside single quotes the device shell expands nothing, so spaces, dollar signs and semicolons
// stay literal. A quote in the word closes the string, adds an escaped quote and opens it again:
// it's becomes 'it'\''s'. The leading "./" keeps a name such as -f from being read as an option.
QString AndroidRemoter::ShellQuote(const QString& word)
{
    QString w = word.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + word : word;
    return QLatin1Char('\'') + w.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}

namespace {

// What adb says once the device itself is gone (unplugged, offline, the server away), as
// opposed to a file that is not there.
bool saysDeviceGone(const QByteArray& output)
{
    // The serial stands between the two halves, so they are looked for separately.
    if (output.contains("error: device '") && output.contains("' not found"))
        return true;
    for (const char* sign : {"error: device offline", "error: no devices/emulators found", "cannot connect to daemon",
                             "protocol fault", "error: device unauthorized"})
        if (output.contains(sign))
            return true;
    return false;
}

} // namespace

// Success needs both a clean exit and no error line, since a command may report trouble in its
// text alone. A line of device output that starts with "error:" therefore fails the call too. On
// failure the message goes to m_lastError, which a later success does not clear.
AndroidRemoter::Run AndroidRemoter::adb(const QStringList& arguments, std::chrono::milliseconds timeout)
{
    platform::ProcessOptions options;
    options.timeout = timeout;
    options.cancel = cancel;
    // With several devices attached a call without a serial reaches none of them.
    QStringList line = arguments;
    // Listing devices is the step that finds the serial, so it must not be limited to one.
    if (!serial.isEmpty() && arguments.value(0) != QLatin1String("devices"))
        line = QStringList{QStringLiteral("-s"), serial} + arguments;
    const platform::ProcessResult r = platform::runProcess(adbProgram, line, options);
    Run run;
    run.started = r.status != platform::ProcessResult::Status::FailedToStart;
    run.output = r.standardOutput + r.standardError;
    bool errorLine = false;
    for (const QByteArray& l : run.output.split('\n'))
        if (l.startsWith("error:") || l.startsWith("adb: error:"))
            errorLine = true;
    run.ok = r.succeeded() && !errorLine;
    if (!run.ok) {
        m_lastError = QStringLiteral("adb %1: %2").arg(arguments.value(0), r.errorText.isEmpty() ? QString::fromUtf8(run.output).trimmed() : r.errorText);
        // A failed change may have taken room, or the device went: the next space reading asks
        // afresh. A pull only reads, and the answer files it asks for are often not there yet.
        if (arguments.value(0) != QLatin1String("pull") || saysDeviceGone(run.output))
            m_spaceFolder.clear();
        // Without a serial no device has been chosen, so there is none to lose. The flag stays set
        // until the next connection check.
        if (!serial.isEmpty() && saysDeviceGone(run.output))
            m_lost = true;
    }
    return run;
}

// Records the absolute path, so that two spellings of one file, relative and absolute, meet in the
// same entry. The file need not exist yet.
void AndroidRemoter::madeLocally(const QString& path)
{
    const QString canonical = QFileInfo(path).absoluteFilePath();
    if (!m_made.contains(canonical))
        m_made << canonical;
}

// Does nothing for a path that was not recorded. This is what lets the push call it on whatever
// file it was given without harming a caller's own.
void AndroidRemoter::deleteMade(const QString& path)
{
    const QString canonical = QFileInfo(path).absoluteFilePath();
    if (m_made.removeAll(canonical) > 0)
        QFile::remove(canonical);
}

QStringList AndroidRemoter::ListAdbDevices()
{
    const Run r = adb({QStringLiteral("devices")});
    QStringList serials;
    if (!r.ok)
        return serials;
    // adb may print lines about starting its server first, so the list is searched for and not
    // expected at the start. The 24 below is the length of this heading.
    const int at = r.output.indexOf("List of devices attached");
    if (at < 0)
        return serials;
    for (const QByteArray& line : r.output.mid(at + 24).split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('\t');
        // A ready device reads as serial, tab, "device". Other states, such as offline or
        // unauthorized, are left out, so they count as no device at all.
        if (fields.size() >= 2 && fields.at(1).trimmed() == "device")
            serials << QString::fromUtf8(fields.at(0).trimmed());
    }
    return serials;
}

int AndroidRemoter::CountAdbDevices()
{
    return int(ListAdbDevices().size());
}

// Tells whether the program could be run, not whether a server was there to stop.
bool AndroidRemoter::AdbKillServer()
{
    return adb({QStringLiteral("kill-server")}).started;
}

bool AndroidRemoter::AdbPush(const QString& localPath, const QString& device)
{
    // The arguments go to adb as they are, so any file is pushed where it lies; only a file this
    // transport made for the push is deleted after it, never the user's.
    const qint64 mib = QFileInfo(localPath).size() / (1024 * 1024);
    const Run r = adb({QStringLiteral("push"), localPath, slashes(device)}, commandTimeout + std::chrono::seconds(mib));
    deleteMade(localPath);
    return r.ok;
}

// The pulled copy is recorded as this transport's own, even after a failure that may have left a
// part of it. It is deleted by the caller or, at the latest, by the destructor, so a result to be
// kept must be copied elsewhere.
bool AndroidRemoter::AdbPull(const QString& device, const QString& localPath)
{
    // An older copy must go first, or the open below could succeed on stale content.
    QFile::remove(localPath);
    const Run r = adb({QStringLiteral("pull"), slashes(device), localPath});
    madeLocally(localPath);
    QFile f(localPath);
    return r.ok && f.open(QIODevice::ReadOnly);
}

bool AndroidRemoter::AdbRemoveFile(const QString& device)
{
    return deviceShell(QStringLiteral("rm ") + ShellQuote(slashes(device))).ok;
}

int AndroidRemoter::AdbMakeDirectory(const QString& device)
{
    // "-p": a library document's folder may lie several levels down.
    return deviceShell(QStringLiteral("mkdir -p ") + ShellQuote(slashes(device))).ok ? 0 : -1;
}

bool AndroidRemoter::AdbRemoveDirectory(const QString& device)
{
    return deviceShell(QStringLiteral("rmdir ") + ShellQuote(slashes(device))).ok;
}

// Tries stat, then falls back to reading a long listing. Zero stands for a missing file and a
// failed query as well as an empty file, so callers cannot tell these apart. A size beyond the
// 32-bit signed range does not convert and also ends as zero.
std::int32_t AndroidRemoter::AdbGetFileSize(const QString& device)
{
    const QString path = slashes(device);
    // Where the device has stat, its answer is the size alone.
    const Run st = deviceShell(QStringLiteral("stat -c %s ") + ShellQuote(path));
    const QString answer = QString::fromUtf8(st.output).trimmed();
    bool number = false;
    const std::int32_t size = answer.toInt(&number);
    if (st.ok && number)
        return size;
    const Run r = deviceShell(QStringLiteral("ls -l ") + ShellQuote(path));
    const QString text = QString::fromUtf8(r.output);
    if (!r.ok || text.startsWith(path) || text.contains(QLatin1String("No such file")))
        return 0;
    // Old toolbox: mode, owner, group, size. Toybox (and coreutils): mode, links, owner, group,
    // size.
    const QStringList words = text.simplified().split(QLatin1Char(' '));
    bool links = false;
    // A number in the second column can only be a link count. For "-rw-rw---- 1 root sdcard_rw
    // 1234" the size is word 4; for "-rw-rw-r-- root sdcard_rw 1234" the second word is an owner,
    // and the size is word 3, counted from zero.
    words.value(1).toInt(&links);
    return words.value(links ? 4 : 3).toInt();
}

namespace {

// Takes the first word, drops its last character and reads the rest as a whole number: "8000000K
// total" gives 8000000 * 1024 = 8192000000 bytes. A part that is not a whole number, such as
// "7.3G", gives 0.
std::uint64_t kilobytes(QString part)
{
    part = part.trimmed();
    part = part.left(part.indexOf(QLatin1Char(' ')) < 0 ? part.size() : part.indexOf(QLatin1Char(' ')));
    part.chop(1); // the unit letter
    bool ok = false;
    const std::uint64_t value = part.toULongLong(&ok);
    return ok ? value * 1024 : 0;
}

// Both forms of df: the old "<folder>: 8000000K total, 4000000K used, 4000000K available
// (block size 4096)", and today's table "Filesystem 1K-blocks Used Available Use% Mounted on"
// with one line of numbers in kilobytes.
bool readDf(const QString& text, std::uint64_t* total, std::uint64_t* free)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The heading decides which form is parsed. A table in units other than 1K blocks is refused,
    // because its numbers would be scaled wrongly.
    if (!lines.isEmpty() && lines.first().startsWith(QLatin1String("Filesystem"))) {
        const QStringList head = lines.first().simplified().split(QLatin1Char(' '));
        const bool kb = head.value(1).startsWith(QLatin1String("1K"), Qt::CaseInsensitive) ||
                        head.value(1).startsWith(QLatin1String("1024"));
        if (lines.size() < 2 || !kb)
            return false;
        // A long device name can push the numbers to a line of their own.
        QStringList words = lines.at(1).simplified().split(QLatin1Char(' '));
        // When the second line holds just the device name, appending the third restores the usual
        // columns: word 1 is the total and word 3 the available space.
        if (words.size() < 4 && lines.size() > 2)
            words += lines.at(2).simplified().split(QLatin1Char(' '));
        bool ok1 = false, ok3 = false;
        const std::uint64_t t = words.value(1).toULongLong(&ok1);
        const std::uint64_t f = words.value(3).toULongLong(&ok3);
        if (!ok1 || !ok3)
            return false;
        *total = t * 1024;
        *free = f * 1024;
        return true;
    }
    if (!text.contains(QLatin1Char(':')) || !text.contains(QLatin1Char(',')))
        return false;
    *free = kilobytes(text.section(QLatin1Char(','), 2, 2));
    *total = kilobytes(text.mid(text.lastIndexOf(QLatin1Char(':')) + 1).section(QLatin1Char(','), 0, 0));
    return true;
}

} // namespace

// Asks df for the folder and, when that fails, for its parent, up to /sdcard itself. For
// /sdcard/A/B it tries that path, then /sdcard/A, then /sdcard. A path outside /sdcard gets a
// single try. Once df has answered, the climb ends, and an answer that cannot be read is a
// failure.
bool AndroidRemoter::deviceSpace(const QString& device, std::uint64_t* total, std::uint64_t* free)
{
    // A folder the app has not made yet lies on the storage of its nearest existing parent.
    QString path = slashes(device);
    while (path.endsWith(QLatin1Char('/')) && path.size() > 1)
        path.chop(1);
    for (int depth = 0; depth < 16 && !path.isEmpty() && !cancelled(); ++depth) {
        const Run r = deviceShell(QStringLiteral("df ") + ShellQuote(path));
        const QString text = QString::fromUtf8(r.output);
        if (r.ok && !text.contains(QLatin1String("No such file or directory")))
            return readDf(text, total, free);
        if (path == QLatin1String("/sdcard") || !path.startsWith(QLatin1String("/sdcard/")))
            return false;
        path = path.left(path.lastIndexOf(QLatin1Char('/')));
    }
    return false;
}

// Zero means either no space or no reading; the public query above this level takes it as a reason
// to ask again.
std::uint64_t AndroidRemoter::AdbGetFreeSpace(const QString& device)
{
    std::uint64_t total = 0, free = 0;
    return deviceSpace(device, &total, &free) ? free : 0;
}

std::uint64_t AndroidRemoter::AdbGetTotalSpace(const QString& device)
{
    std::uint64_t total = 0, free = 0;
    return deviceSpace(device, &total, &free) ? total : 0;
}

// Appends the pushed ".part" to the file, using ".old" as a stepping stone: the shell empties the
// target of ">" before cat starts, so the earlier content has to be moved out of the way. If the
// file holds A and the piece is B, the result is A followed by B. Both helper files remain, and
// the caller removes them.
bool AndroidRemoter::AdbMoveOrJoin(const QString& device)
{
    const QString p = slashes(device);
    deviceShell(QStringLiteral("mv ") + ShellQuote(p) + QLatin1Char(' ') + ShellQuote(p + QStringLiteral(".old")));
    // The earlier content first, then the piece just pushed, so pieces keep their order.
    return deviceShell(QStringLiteral("cat ") + ShellQuote(p + QStringLiteral(".old")) + QLatin1Char(' ') +
                       ShellQuote(p + QStringLiteral(".part")) + QStringLiteral(" > ") + ShellQuote(p))
        .ok;
}

bool AndroidRemoter::broadcast(const QString& word)
{
    return deviceShell(QStringLiteral("am broadcast -a ") + ShellQuote(word)).ok;
}

// Each command word has its own result codes: 4 or 6 for the start handshake, 10 or 12 for the
// version check, 13 or -99 for the cancel query, and 1 or -99 for a plain broadcast. The answer
// files are looked up in the digested Temp folder whatever adjustDevicePaths says.
int AndroidRemoter::AdbSendCommand(const QString& word, const QString& /*argument: never transmitted*/)
{
    const QString version = QStringLiteral("%1.%2").arg(QStringLiteral("2"), QStringLiteral("1"));
    if (word == QLatin1String("SyncWaitStart")) {
        int answer = 4;
        // Keeps the number at six digits: a draw of 0 gives 100000, 16384 gives 549999 and the
        // largest, 32767, gives 999971. The handshake text is then, for example, "549999,2.1".
        const int n = 100000 + int(QRandomGenerator::global()->bounded(32768) / 32768.0 * 899999);
        const QString text = QStringLiteral("%1,").arg(n) + version;
        const QString syn = local(QStringLiteral("status.syn"));
        {
            QFile f(syn);
            if (!platform::openPrivateFile(f, QIODevice::WriteOnly | QIODevice::Truncate))
                return answer;
            f.write(text.toUtf8() + '\0');
        }
        madeLocally(syn);
        // Must precede the broadcast, so that the request file is in place when the app is told to
        // look for it.
        if (!AdbPush(syn, MapDeviceFilePath(kTemp + QStringLiteral("status.syn"))))
            return answer;
        if (broadcast(QStringLiteral("Sync_Request"))) {
            const QString resp = local(QStringLiteral("status.resp"));
            // Up to three pulls with no wait between them beyond the time adb itself takes.
            // Cancelling leaves the code at 4.
            for (int i = 0; i < 3 && answer != 6 && !cancelled(); ++i) {
                if (AdbPull(MapDeviceFilePath(kTemp + QStringLiteral("status.resp")), resp)) {
                    QFile f(resp);
                    f.open(QIODevice::ReadOnly);
                    QByteArray got = f.readAll();
                    if (const int nul = got.indexOf('\0'); nul >= 0)
                        got.truncate(nul);
                    f.close();
                    // The app has to echo the same number and version. An answer left from an
                    // earlier handshake carries another number and is passed over, and the next
                    // round pulls afresh.
                    if (QString::fromUtf8(got) == text)
                        answer = 6;
                }
                deleteMade(resp);
            }
        }
        deleteMade(syn);
        return answer;
    }
    // Reports success without sending anything to the device.
    if (word == QLatin1String("SyncClose_Zemtu"))
        return 1;
    if (word == QLatin1String("SyncVerCheck")) {
        int answer = 10;
        if (broadcast(word)) {
            const QString resp = local(QStringLiteral("status_ver_vaild.resp"));
            for (int i = 0; i < 3 && answer != 12 && !cancelled(); ++i) {
                // The presence of the file is the whole answer; its content is not read.
                if (AdbPull(MapDeviceFilePath(kTemp + QStringLiteral("status_ver_vaild.resp")), resp))
                    answer = 12;
                deleteMade(resp);
            }
        }
        return answer;
    }
    // Sends no broadcast: it only looks whether the cancel file is there, so -99 covers both "not
    // cancelled" and a failed pull.
    if (word == QLatin1String("SyncCheckCancel")) {
        const QString act = local(QStringLiteral("cancel.act"));
        const bool got = AdbPull(MapDeviceFilePath(kTemp + QStringLiteral("cancel.act")), act);
        deleteMade(act);
        return got ? 13 : -99;
    }
    return broadcast(word) ? 1 : -99;
}

// Drops the cached folders and the staged list, but keeps the serial and the record of local
// files, which the destructor still needs.
void AndroidRemoter::Disconnect()
{
    forget();
    AdbKillServer();
}

// A single ready device is taken even if it is not the preferred one; among several, only the
// preferred one is. With none, the server is stopped and the list read once more, as the next adb
// command starts a new server. False with a non-empty list of attached devices means a choice is
// needed; false with an empty one means nothing was found.
bool AndroidRemoter::IsDeviceConnected()
{
    m_attached.clear();
    m_lost = false;
    for (int i = 0; i < 2; ++i) {
        const QStringList devices = ListAdbDevices();
        if (devices.size() == 1 || devices.contains(preferredSerial)) {
            serial = devices.size() == 1 ? devices.first() : preferredSerial;
            return true;
        }
        if (devices.size() > 1) {
            // Which one is the user's to say; the caller asks.
            serial.clear();
            m_attached = devices;
            return false;
        }
        if (cancelled())
            return false;
        serial.clear();
        AdbKillServer();
    }
    return false;
}

// Makes no device call, so true says nothing about whether the file exists. The path is kept
// undigested and mapped at each write.
bool AndroidRemoter::OpenRemoteFile(const QString& path)
{
    m_remembered = slashes(path);
    return true;
}

// Creates an empty entry for a folder not seen before. The reference points into the hash and may
// dangle once another folder is added or one is removed, so take it after any call that can do so.
AndroidRemoter::Folder& AndroidRemoter::folderOf(const QString& devicePath)
{
    QString folder = devicePath;
    while (folder.endsWith(QLatin1Char('/')) && folder.size() > 1)
        folder.chop(1);
    return m_folders[folder];
}

// Answers 0 when the folder was made by this call, 1 when this session had already made it and -1
// on failure. A failure is not remembered, so the next call tries again.
int AndroidRemoter::CreateFolder(const QString& path)
{
    const QString p = slashes(path);
    const QString device = adjustDevicePaths ? MapDeviceFolder(p) : p;
    Folder& state = folderOf(device);
    if (state.made)
        return 1;
    const int answer = AdbMakeDirectory(device);
    state.made = answer == 0;
    return answer;
}

bool AndroidRemoter::RemoveFolder(const QString& path)
{
    const QString p = slashes(path);
    const QString device = adjustDevicePaths ? MapDeviceFolder(p) : p;
    Folder& state = folderOf(device);
    // rmdir takes only an empty folder; one that received a file this session is not.
    if (state.received || (state.listed && !state.sizes.isEmpty()))
        return false;
    const bool removed = AdbRemoveDirectory(device);
    m_folders.remove(device);
    return removed;
}

// Fills the size table from one long listing. A missing folder is a valid, empty result. False
// means the table may be half filled and must not be used; callers then ask about the single file.
bool AndroidRemoter::listFolder(const QString& folder, Folder& state)
{
    const Run r = deviceShell(QStringLiteral("ls -l ") + ShellQuote(folder));
    const QString text = QString::fromUtf8(r.output);
    state.sizes.clear();
    if (text.contains(QLatin1String("No such file or directory"))) {
        state.listed = true; // no folder, no file
        return true;
    }
    if (!r.ok)
        return false;
    // Old toolbox: mode, owner, group, size, date, time, name. Toybox and coreutils: a link count
    // after the mode. Only plain files count; a line that reads otherwise spoils the listing.
    static const QRegularExpression line(QStringLiteral("^-\\S+\\s+(?:\\d+\\s+)?\\S+\\s+\\S+\\s+(\\d+)\\s+\\S+\\s+\\S+ (.+)$"));
    for (const QString& l : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString entry = l.endsWith(QLatin1Char('\r')) ? l.chopped(1) : l;
        if (entry.startsWith(QLatin1String("total ")) || entry.startsWith(QLatin1Char('d')) || entry.startsWith(QLatin1Char('l')))
            continue;
        const QRegularExpressionMatch m = line.match(entry);
        if (!m.hasMatch())
            return false;
        state.sizes.insert(m.captured(2), m.captured(1).toInt());
    }
    state.listed = true;
    return true;
}

// The pull serves as a test for the answer's presence, and the local copy is dropped unread. The
// device's file is removed after a hit, so that the same answer is not found again by the next
// query.
bool AndroidRemoter::FetchResponse(const QString& path)
{
    const QString device = MapDeviceFilePath(slashes(path)) + QStringLiteral(".resp");
    const QString copy = local(QStringLiteral("syncData.xml.resp"));
    const bool got = AdbPull(device, copy);
    deleteMade(copy);
    if (!got)
        return false;
    AdbRemoveFile(device);
    return true;
}

// Adds one piece to the remembered file, so large data can come in several calls, in order. The
// piece goes through a local file, a ".part" on the device and the join. The written count is
// either 0 or the full count, never a portion.
bool AndroidRemoter::WriteRemoteFile(const char* buffer, int count, int* written)
{
    if (written)
        *written = 0;
    if (m_remembered.isEmpty())
        return false;
    const QString piece = local(QStringLiteral("syncData.xml"));
    {
        QFile f(piece);
        if (!platform::openPrivateFile(f, QIODevice::WriteOnly | QIODevice::Truncate) || f.write(buffer, count) != count)
            return false;
    }
    madeLocally(piece);
    const QString p = adjustDevicePaths ? MapDeviceFilePath(m_remembered) : m_remembered;
    // Voids the folder's listing before the device is touched, so the sizes are read anew whether
    // or not the write succeeds.
    folderOf(p.left(p.lastIndexOf(QLatin1Char('/')))).listed = false;
    bool ok = AdbPush(piece, p + QStringLiteral(".part")) && AdbMoveOrJoin(p);
    if (ok && written)
        *written = count;
    AdbRemoveFile(p + QStringLiteral(".part"));
    AdbRemoveFile(p + QStringLiteral(".old"));
    deleteMade(piece);
    return ok;
}

// The first question about a folder lists all of it, and later ones are answered from that table
// without adb. Zero also stands for a file that is not there.
std::int32_t AndroidRemoter::GetFileSize(const QString& path)
{
    const QString p = slashes(path);
    const QString device = adjustDevicePaths ? MapDeviceFilePath(p) : p;
    const int slash = device.lastIndexOf(QLatin1Char('/'));
    Folder& state = folderOf(device.left(slash));
    if (state.listed || listFolder(device.left(slash), state))
        return state.sizes.value(device.mid(slash + 1), 0);
    return AdbGetFileSize(device);
}

bool AndroidRemoter::DeleteFile(const QString& path)
{
    const QString p = slashes(path);
    const QString device = adjustDevicePaths ? MapDeviceFilePath(p) : p;
    const int slash = device.lastIndexOf(QLatin1Char('/'));
    Folder& state = folderOf(device.left(slash));
    const QString name = device.mid(slash + 1);
    if (state.listed && !state.sizes.contains(name))
        return true; // not there
    state.sizes.remove(name);
    return AdbRemoveFile(device);
}

// The trailing slash is what marks a folder here. It is cut off before the digest and put back
// after, so a folder and a file inside it give the same string and share one cached reading.
QString AndroidRemoter::spaceFolder(const QString& path) const
{
    const QString p = slashes(path);
    if (!adjustDevicePaths)
        return p;
    // A folder ("…/Temp/") by its digest; a file by the digest of the folder that holds it.
    if (p.endsWith(QLatin1Char('/')))
        return MapDeviceFolder(p.chopped(1)) + QLatin1Char('/');
    const QString file = MapDeviceFilePath(p);
    return file.left(file.lastIndexOf(QLatin1Char('/')) + 1);
}

std::uint64_t AndroidRemoter::GetFreeSpace(const QString& path)
{
    const QString p = spaceFolder(path);
    // A reading of a few seconds ago, less what was pushed since, stands for a fresh one.
    if (p == m_spaceFolder && m_spaceFree > 0 && std::chrono::steady_clock::now() - m_spaceRead < std::chrono::seconds(5))
        return m_spaceFree;
    std::uint64_t free = 0;
    // Zero counts as a failed reading and is retried, so a full device costs five rounds.
    for (int i = 0; i < 5 && free == 0 && !cancelled(); ++i)
        free = AdbGetFreeSpace(p);
    // An empty folder name marks the reading as unusable. The run helper clears the same member
    // after failed commands, which forces a fresh query.
    m_spaceFolder = free > 0 ? p : QString();
    m_spaceFree = free;
    m_spaceRead = std::chrono::steady_clock::now();
    return free;
}

std::uint64_t AndroidRemoter::GetTotalSpace(const QString& path)
{
    const QString p = spaceFolder(path);
    std::uint64_t total = 0;
    for (int i = 0; i < 5 && total == 0 && !cancelled(); ++i)
        total = AdbGetTotalSpace(p);
    return total;
}

// Pushes to a hidden sibling, then renames: /x/a.mp3 arrives as /x/.a.mp3.part first. The cached
// listing, the free space and the folder's received mark are brought up to date here, since no
// command reads them back.
bool AndroidRemoter::PutFile(const QString& localPath, const QString& path)
{
    const QString p = slashes(path);
    const QString device = adjustDevicePaths ? MapDeviceFilePath(p) : p;
    const std::int64_t size = QFileInfo(localPath).size();
    const int slash = device.lastIndexOf(QLatin1Char('/'));
    // The file goes in under a hidden name and takes its own only when it is whole.
    const QString partial = device.left(slash + 1) + QLatin1Char('.') + device.mid(slash + 1) + QStringLiteral(".part");
    bool ok = AdbPush(localPath, partial);
    if (ok)
        ok = deviceShell(QStringLiteral("mv ") + ShellQuote(partial) + QLatin1Char(' ') + ShellQuote(device)).ok;
    if (!ok && !m_lost) {
        // The removal may fail as well and would overwrite the message, while the caller needs the
        // reason for the failed copy. With the device gone the removal is skipped, as it could not
        // reach anything.
        const QString why = m_lastError;
        AdbRemoveFile(partial);
        m_lastError = why;
    }
    Folder& state = folderOf(device.left(slash));
    if (ok) {
        state.received = true;
        if (state.listed)
            state.sizes.insert(device.mid(slash + 1), std::int32_t(size));
        // The values are unsigned, so a plain subtraction could wrap to a huge number. Stopping at
        // 0 also makes the next query read the device again: from 1000 bytes free, a push of 300
        // leaves 700, one of 1200 leaves 0.
        m_spaceFree = m_spaceFree > std::uint64_t(size) ? m_spaceFree - std::uint64_t(size) : 0;
    } else {
        state.listed = false; // a part may have arrived
    }
    return ok;
}

namespace {
constexpr auto kIncoming = "/.incoming";
// Old devices take a service request of at most 4 KiB, the command line included.
constexpr int kCommandLine = 3000;
} // namespace

// Leaves the file in the hidden folder; it is not at its own path until a commit moves it, and the
// cached size is added only then.
bool AndroidRemoter::StageFile(const QString& localPath, const QString& path)
{
    const QString p = slashes(path);
    const QString device = adjustDevicePaths ? MapDeviceFilePath(p) : p;
    const std::int64_t size = QFileInfo(localPath).size();
    const int slash = device.lastIndexOf(QLatin1Char('/'));
    Staged staged{device.left(slash), device.mid(slash + 1), std::int32_t(size)};
    for (const Staged& s : m_staged)
        if (s.folder == staged.folder && s.name == staged.name) {
            // The same name twice in one batch: the first takes its place before the second comes.
            const int waiting = int(m_staged.size());
            // The commit swaps the staged list away, so the loop's element is gone and the loop
            // has to be left at once. A short count means the earlier files did not all move, and
            // the new one is not pushed.
            if (CommitStaged(false) != waiting)
                return false;
            break;
        }
    const QString hidden = staged.folder + QLatin1String(kIncoming) + QLatin1Char('/') + staged.name;
    Folder& state = folderOf(staged.folder);
    if (!AdbPush(localPath, hidden)) {
        if (!m_lost) {
            const QString why = m_lastError;
            AdbRemoveFile(hidden);
            m_lastError = why;
        }
        state.listed = false;
        return false;
    }
    // Set already at the push, so that the folder counts as not empty while its files still wait.
    state.received = true;
    m_spaceFree = m_spaceFree > std::uint64_t(size) ? m_spaceFree - std::uint64_t(size) : 0;
    m_staged.push_back(std::move(staged));
    return true;
}

// Returns how many files, from the front of the list, were moved by commands that succeeded. The
// list is emptied in any case: after a short count the remaining files are no longer staged, and
// the caller has to stage them again. With nothing staged, a last commit still clears the hidden
// folders and returns 0.
int AndroidRemoter::CommitStaged(bool last)
{
    std::vector<Staged> staged;
    staged.swap(m_staged);
    std::size_t done = 0;
    while (done < staged.size()) {
        const QString folder = staged[done].folder;
        const QString target = QLatin1Char(' ') + ShellQuote(folder + QLatin1Char('/'));
        QString line = QStringLiteral("mv");
        std::size_t end = done;
        // Groups neighbouring entries of one folder, so files staged folder by folder need the
        // fewest commands; the order A, B, A takes three.
        while (end < staged.size() && staged[end].folder == folder) {
            const QString word = QLatin1Char(' ') + ShellQuote(folder + QLatin1String(kIncoming) + QLatin1Char('/') + staged[end].name);
            // The first file is accepted whatever its length, or the loop would never advance.
            // With 120 characters a word and 80 for the target, 24 files fit: 2 + 24 * 120 + 80 =
            // 2962, and one more would pass 3000.
            if (end > done && line.size() + word.size() + target.size() > kCommandLine)
                break;
            line += word;
            ++end;
        }
        const Run r = deviceShell(line + target);
        // mv says nothing when every file moved; a shell without exit codes shows a failure only so.
        if (!r.ok || !r.output.trimmed().isEmpty()) {
            if (r.ok)
                m_lastError = QStringLiteral("adb shell: %1").arg(QString::fromUtf8(r.output).trimmed());
            // Some files of the failed command may have moved, so the cached listing can no longer
            // be relied on.
            folderOf(folder).listed = false;
            return int(done);
        }
        Folder& state = folderOf(folder);
        for (std::size_t i = done; i < end; ++i)
            if (state.listed)
                state.sizes.insert(staged[i].name, staged[i].size);
        state.incomingUsed = true;
        done = end;
    }
    if (last) {
        // The hidden folders go once their last batch is in, with what an earlier, cut-off run
        // left there; not after every batch.
        const QString why = m_lastError;
        // Goes through all known folders and not just this batch, because earlier commits may have
        // left theirs standing. A failed removal changes neither the result nor the last error.
        for (auto it = m_folders.begin(); it != m_folders.end(); ++it)
            if (it->incomingUsed) {
                it->incomingUsed = false;
                deviceShell(QStringLiteral("rm -rf ") + ShellQuote(it.key() + QLatin1String(kIncoming)));
            }
        m_lastError = why;
    }
    return int(done);
}

} // namespace devsync
