// Add to Favorites: the name (from the page title) and the folder of the favourites tree where
// the shortcut goes. Writes the shortcut when accepted; replacing one of the same name is asked.
#pragma once

#include <QDialog>
#include <QUrl>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace newsviews {

class CDialogAddFavorite : public QDialog {
    Q_OBJECT

public:
    // `root` is the favourites folder; the page must be a web address (http, https, ftp).
    CDialogAddFavorite(const QUrl& url, const QString& title, const QString& root, QWidget* parent = nullptr);

    QLineEdit* NameEdit() const { return m_name; }
    QTreeWidget* FolderTree() const { return m_folders; }
    // Chooses the folder given relative to the root ("" the root, "A/B"); false when not listed.
    bool SelectFolder(const QString& relative);
    // The shortcut written by the last accept; empty before.
    QString WrittenPath() const { return m_written; }

    void accept() override;

private:
    void addFolders(QTreeWidgetItem* parent, const QString& path, int depth);

    QUrl m_url;
    QString m_root;
    QLineEdit* m_name = nullptr;
    QTreeWidget* m_folders = nullptr;
    QString m_written;
};

} // namespace newsviews
