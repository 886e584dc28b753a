// The user's favourites: a folder of our own ("Zemtu2/Favorites" under the data root) holding
// one Internet Shortcut file (".url") per page, read into a tree, and the shortcut writer of the
// Add dialog. No widgets here: the panel and the dialog build on it.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <vector>

namespace newsviews {

// The longest address read from a shortcut, in UTF-16 code units.
constexpr int kShortcutUrlMax = 2047;
// How deep the walk goes below the favourites folder.
constexpr int kFavoritesMaxDepth = 16;

// "<data root>/Zemtu2/Favorites"; empty while the data root is not set.
QString FavoritesFolderPath();
// The same, made (0700) when it is missing; empty when it cannot be made.
QString EnsureFavoritesFolder();

// The first "URL" value of section "InternetShortcut" (names in any letter case; CR LF or LF; a
// UTF-8 byte-order mark; invalid bytes as U+FFFD), at most kShortcutUrlMax characters; empty
// when there is none. Other sections and keys are ignored.
QString ParseInternetShortcut(const QByteArray& bytes);
// The same over a file (only its first 64 KiB are read); empty when it cannot be read.
QString ReadInternetShortcutFile(const QString& path);

// A shortcut opens only web addresses: http, https and ftp.
bool IsOpenableFavoriteUrl(const QUrl& url);

// One entry of the tree: a folder with its entries, or a shortcut with its address.
struct FavoriteNode {
    QString name;   // folder name, or the file name without ".url"
    bool isFolder = false;
    QString url;    // shortcuts only
    QString key;    // shortcuts: folder path relative to the root ("A/B/") + name
    QString path;   // the file or folder on disk
    std::vector<FavoriteNode> children;
};

// Reads a folder of the tree: shortcuts (regular files whose name ends in ".url", not hidden)
// sorted by name ignoring letter case, equal names in listing order; then every sub-folder
// (hidden ones too) put on top in turn, so they show in reverse name order above the
// shortcuts. Symbolic links are not followed; the walk stops kFavoritesMaxDepth levels down.
// Each shortcut's address goes into `shortcuts` under its key. Answers the running count of
// shortcuts starting from `firstIndex`.
int LoadFavoritesFolder(const QString& folder, const QString& root, std::vector<FavoriteNode>& out,
                        QMap<QString, QString>& shortcuts, int firstIndex = 0, int depth = 0);

// The file name the Add dialog gives a page title: a safe base name (never hidden, never
// empty, 255 bytes at most with the extension) + ".url".
QString ShortcutFileName(const QString& title);
// Writes "[InternetShortcut]" with "URL=" atomically, mode 0600. False when the address is not
// a web address or the file cannot be written.
bool WriteInternetShortcut(const QString& path, const QUrl& url);

} // namespace newsviews
