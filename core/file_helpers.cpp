/*
 * Empties, deletes, copies and creates folders, tests file names and formats byte counts for
 * display. Stored paths go through platform::fromStoredPath before the disk is touched.
 * EmptyTempFolder and DeleteFolderTree share deleteTreeAt, which works through open descriptors
 * and removes links without following them. They treat failures differently: DeleteFolderTree
 * stops at the first entry that stays, while EmptyTempFolder goes on with the next one.
 */
#include "core/file_helpers.h"

#include "core/language_manager.h"
#include "core/settings.h"
#include "core/text_helpers.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace core {

namespace {

// unique_ptr runs its deleter for a non-null handle only. After a failed fdopendir nothing owns
// the descriptor, which is why the callers close it by hand there.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool isDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Deletes the folder `name` below the open folder `parentFd`, never leaving a folder through a
// link: every step is relative to a descriptor opened with O_NOFOLLOW.
bool deleteTreeAt(int parentFd, const char* name)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DirHandle dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (dirent* entry = ::readdir(dir.get())) {
        if (isDotEntry(entry->d_name))
            continue;
        // With AT_SYMLINK_NOFOLLOW a link to a folder is reported as a link, so S_ISDIR is false
        // and unlinkat removes just the link.
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        const bool ok = S_ISDIR(st.st_mode) ? deleteTreeAt(fd, entry->d_name)
                                            : ::unlinkat(fd, entry->d_name, 0) == 0;
        if (!ok)
            return false;
    }
    // Closes fd too, which belongs to the stream since fdopendir; the emptied folder is then
    // removed by its name below parentFd.
    dir.reset();
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

QString bytesText(std::uint64_t bytes, int decimals, std::uint64_t unit, std::uint64_t scale,
                  int fractionWidth)
{
    decimals = std::max(0, decimals);
    const std::uint64_t whole = bytes / unit;
    // Example: 1076 bytes with unit 1024 and scale 1000 leave 52, and 52 * 1000 / 1024 is 50.
    // Padded to three digits this is "050", so two decimals give 1.05; unpadded they would give
    // 1.50. The remainder is smaller than the unit, so for both callers the product fits easily in
    // 64 bits.
    const std::uint64_t fraction = (bytes % unit) * scale / unit;
    // The fraction padded to its full width, then cut to the decimals asked for.
    const QString digits = QString::number(fraction).rightJustified(fractionWidth, u'0');
    const QString number = QString::number(whole) + u'.' + digits.left(decimals);
    return FormatNumberString(number, decimals, NumberSeparatorsOf(CurrentUILanguage()), 59);
}

} // namespace

void EmptyTempFolder()
{
    const QString rss = platform::fromStoredPath(settings().root.GRSSPATH);
    if (rss.isEmpty())
        return; // never "/temp"
    const QByteArray temp = QFile::encodeName(platform::joinPath(rss, QStringLiteral("temp")));
    // O_NOFOLLOW makes the open fail when "temp" itself is a link, so the folder behind it is not
    // emptied.
    const int fd = ::open(temp.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    DirHandle dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return;
    }
    while (dirent* entry = ::readdir(dir.get())) {
        if (isDotEntry(entry->d_name))
            continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            deleteTreeAt(fd, entry->d_name);
        else
            ::unlinkat(fd, entry->d_name, 0);
    }
}

bool ReplaceIllegalFileNameChars(QString& fileName, const QString& folder, bool dots)
{
    for (QChar& c : fileName) {
        switch (c.unicode()) {
        case u'<': case u'>': case u':': case u'"': case u'/': case u'\\': case u'|': case u'?':
        case u'*':
            c = u'_';
            break;
        case u'.':
            if (dots)
                c = u'_';
            break;
        default:
            break;
        }
    }
    // The lookup uses the name after the replacements: "a:b.txt" is tested as "a_b.txt", or as
    // "a_b_txt" with `dots`. lstat finds a dangling link as well, and any failure of it, such as a
    // missing folder, counts as a free name.
    const QString path = platform::joinPath(platform::fromStoredPath(folder), fileName);
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0;
}

int CreateDirectoryPath(const QString& path)
{
    if (path.isNull())
        return 1;
    const QString linuxPath = platform::fromStoredPath(path);
    int result = ENOENT;
    // Every level up to a separator, and the whole text at the end; the empty text before a
    // leading "/" is the root and is not made.
    for (qsizetype i = 0; i <= linuxPath.size(); ++i) {
        if (i < linuxPath.size() && linuxPath[i] != u'/')
            continue;
        const QString level = linuxPath.left(i);
        if (level.isEmpty())
            continue;
        // Each level overwrites the result of the one above. For "/a/b" first "/a" is tried, where
        // EEXIST is normal, then "/a/b", whose result is the answer; if "/a" could not be made,
        // the second try fails as well and reports it.
        result = ::mkdir(QFile::encodeName(level).constData(), 0700) == 0 ? 0 : errno;
    }
    return result;
}

bool DeleteFolderTree(const QString& path)
{
    if (path.isNull())
        return false;
    const QByteArray native = QFile::encodeName(platform::fromStoredPath(path));
    struct stat st {};
    if (native.isEmpty() || ::lstat(native.constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return ::unlink(native.constData()) == 0; // the link goes, not what it points to
    if (!S_ISDIR(st.st_mode))
        return false;
    return deleteTreeAt(AT_FDCWD, native.constData());
}

bool DeleteToRecycleBin(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QFile::moveToTrash(platform::fromStoredPath(path));
}

bool CopyFolderTree(const QString& source, const QString& destination)
{
    if (source.isNull() || destination.isNull())
        return false;
    const QString from = platform::fromStoredPath(source);
    const QString to = platform::fromStoredPath(destination);
    QDir dir(from);
    if (!dir.exists() || !dir.isReadable())
        return false;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // A link leads outside the tree (or back into it): neither its folder nor its file is copied.
        if (entry.isSymLink())
            continue;
        const QString target = platform::joinPath(to, entry.fileName());
        if (entry.isDir()) {
            // The result is not needed: EEXIST is normal when copying over an earlier copy, and if
            // the folder cannot be made, the files meant for it fail to copy and are skipped.
            CreateDirectoryPath(target);
            if (!CopyFolderTree(entry.filePath(), target))
                return false;
        } else if (entry.isFile()) {
            // Regular files only: a pipe or device would block or never end.
            QFile::remove(target);
            // QFile::copy does not overwrite an existing file, hence the remove before it.
            QFile::copy(entry.filePath(), target); // a failed copy is skipped
        }
    }
    return true;
}

int SafeWideLength(const char16_t* text)
{
    if (!text)
        return 0;
    int n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

int SafeWideLength(const QString& text)
{
    return text.isNull() ? 0 : int(text.size());
}

QString FormatBytesAsMegabytes(std::uint64_t bytes, int decimals)
{
    return bytesText(bytes, decimals, 1048576, 1000000, 6);
}

QString FormatBytesAsKilobytes(std::uint64_t bytes, int decimals)
{
    return bytesText(bytes, decimals, 1024, 1000, 3);
}

QString InsertLineBreaks(const QString& text)
{
    QString out;
    // Exactly the final size: 80 characters become 82, with line feeds after the 40th and the
    // 80th, so a text whose length is a multiple of 40 ends with one.
    out.reserve(text.size() + text.size() / 40);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        if ((i + 1) % 40 == 0)
            out += u'\n';
    }
    return out;
}

} // namespace core
