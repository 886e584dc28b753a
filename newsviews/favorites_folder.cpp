/*
 * Reads a folder of ".url" files into a tree of nodes and writes new files of that kind.
 * LoadFavoritesFolder calls itself for each sub-folder, handing the same address map and a running
 * count down through the levels, and gets each address by way of ReadInternetShortcutFile and
 * ParseInternetShortcut. For a new entry, EnsureFavoritesFolder gives the folder, ShortcutFileName
 * the name, and WriteInternetShortcut stores the address. The writer makes no folder, so that one
 * has to exist before.
 */
#include "newsviews/favorites_folder.h"

#include "core/safe_file_names.h"
#include "core/settings.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace newsviews {

namespace {

// Bounds the memory one file can take; a URL line that starts beyond these bytes is not seen.
constexpr qint64 kShortcutReadMax = 64 * 1024;
// Counted in UTF-8 bytes, not characters, as Linux file systems do.
constexpr int kNameBytesMax = 255;
const QLatin1String kExtension(".url");

bool isHiddenName(const QString& name)
{
    return name.startsWith(QLatin1Char('.'));
}

// A cut that never leaves half a surrogate pair behind.
QString cutTo(const QString& text, int length)
{
    if (text.size() <= length)
        return text;
    // With length 5 and an emoji at positions 4 and 5, position 4 holds the high half, so the cut
    // falls back to 4 units.
    int end = length;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

} // namespace

QString FavoritesFolderPath()
{
    const QString root = platform::fromStoredPath(core::settings().root.GGLOBALPATH.get());
    if (root.isEmpty())
        return {};
    return platform::joinPath(root, QStringLiteral("Zemtu2/Favorites"));
}

QString EnsureFavoritesFolder()
{
    const QString path = FavoritesFolderPath();
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    // Tested before isDir(), which follows links and would accept a link to a folder elsewhere.
    if (info.isSymLink())
        return {};
    if (info.isDir())
        return path;
    return platform::makePrivatePath(path) ? path : QString();
}

QString ParseInternetShortcut(const QByteArray& bytes)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const QString text = QString::fromUtf8(data); // invalid bytes become U+FFFD
    bool inSection = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            // A missing "]" is tolerated: the rest of the line then counts as the section name.
            const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
            const QStringView name = close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1);
            inSection = name.trimmed().compare(QLatin1String("InternetShortcut"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with nothing before it.
        if (eq <= 0)
            continue;
        if (trimmed.left(eq).trimmed().compare(QLatin1String("URL"), Qt::CaseInsensitive) != 0)
            continue;
        // The first URL line decides, even when its value is empty. Just the first "=" separates,
        // so "URL=a?x=1" gives "a?x=1".
        return cutTo(trimmed.mid(eq + 1).trimmed().toString(), kShortcutUrlMax);
    }
    return {};
}

QString ReadInternetShortcutFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ParseInternetShortcut(file.read(kShortcutReadMax));
}

bool IsOpenableFavoriteUrl(const QUrl& url)
{
    // The host is required too, so an http address without one is refused like a foreign scheme.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp");
}

int LoadFavoritesFolder(const QString& folder, const QString& root, std::vector<FavoriteNode>& out,
                        QMap<QString, QString>& shortcuts, int firstIndex, int depth)
{
    int count = firstIndex;
    QDir dir(folder);
    // Linux lists in no fixed order: name order first, then the tree's own rules.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // For root "/r" and folder "/r/A/B" the prefix is "A/B/", and a shortcut "X" there gets the
    // key "A/B/X". The root itself comes out as "." and gets no prefix.
    QString relative = QDir(root).relativeFilePath(folder);
    relative = relative == QLatin1String(".") ? QString() : relative + QLatin1Char('/');

    // 2-3. The shortcuts of this level, sorted by title ignoring case, equal titles in order.
    std::vector<FavoriteNode> shortcutNodes;
    for (const QFileInfo& info : entries) {
        if (info.isSymLink() || !info.isFile() || isHiddenName(info.fileName()))
            continue;
        const QString name = info.fileName();
        // The case counts here: "Page.URL" is left out.
        if (!name.endsWith(kExtension, Qt::CaseSensitive) || name.size() <= kExtension.size())
            continue;
        FavoriteNode node;
        node.name = name.left(name.size() - kExtension.size());
        // A file without a readable address still becomes a node and is counted, with an empty
        // url.
        node.url = ReadInternetShortcutFile(info.filePath());
        node.key = relative + node.name;
        node.path = info.filePath();
        shortcuts.insert(node.key, node.url);
        shortcutNodes.push_back(std::move(node));
        ++count;
    }
    std::stable_sort(shortcutNodes.begin(), shortcutNodes.end(), [](const FavoriteNode& a, const FavoriteNode& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });

    // 4. Sub-folders, each put first as it is read.
    std::vector<FavoriteNode> folders;
    // The root has depth 0. At depth 16 the shortcuts are still read, but sub-folders no longer
    // appear, not even as empty nodes.
    if (depth < kFavoritesMaxDepth) {
        for (const QFileInfo& info : entries) {
            if (info.isSymLink() || !info.isDir())
                continue;
            FavoriteNode node;
            node.name = info.fileName();
            node.isFolder = true;
            node.path = info.filePath();
            // The count runs on through the levels: 2 shortcuts here and 3 in the sub-folder make
            // 5. The children go into the node's own list.
            count = LoadFavoritesFolder(info.filePath(), root, node.children, shortcuts, count, depth + 1);
            folders.insert(folders.begin(), std::move(node));
        }
    }
    for (FavoriteNode& f : folders)
        out.push_back(std::move(f));
    for (FavoriteNode& s : shortcutNodes)
        out.push_back(std::move(s));
    return count;
}

QString ShortcutFileName(const QString& title)
{
    QString base = core::MakeSafeBaseName(title.simplified(), QStringLiteral("Favorite"));
    // A leading dot would hide the shortcut from the tree.
    if (base.startsWith(QLatin1Char('.')))
        base[0] = QLatin1Char('_');
    // Leaves 251 bytes for the base. A name of 100 three-byte characters (300 bytes) is shortened
    // to 83 of them, 249 bytes; cutTo removes a surrogate pair as a whole.
    while (base.toUtf8().size() > kNameBytesMax - int(kExtension.size()))
        base = cutTo(base, int(base.size()) - 1);
    return base + kExtension;
}

bool WriteInternetShortcut(const QString& path, const QUrl& url)
{
    if (!IsOpenableFavoriteUrl(url))
        return false;
    const QByteArray address = url.toString(QUrl::FullyEncoded).toUtf8();
    // A line break would split the address over two lines, and reading it back would give just the
    // first part.
    if (address.contains('\n') || address.contains('\r'))
        return false;
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves an existing shortcut as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray text = "[InternetShortcut]\r\nURL=" + address + "\r\n";
    if (file.write(text) != text.size() || !file.commit())
        return false;
    // The file is already in place here, so a false from this step does not mean that nothing was
    // written.
    return platform::makeFilePrivate(path);
}

} // namespace newsviews
