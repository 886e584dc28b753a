// OPML files and the default channel lists: the save dialog that exports the news tree (whole or
// from the selected node), the open dialog that picks a file to import, and "Import Default
// Channel", which imports one of the default lists (the online service's copy when it answers,
// else the program's own file). The podcast branches are interfaces until the podcast views
// install them; their entries stay disabled meanwhile.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QString>

#include <functional>

class QComboBox;

namespace news {
class RSSCommon;
class RSSFolders;
} // namespace news

namespace newsviews {

class CViewRssTree;

// The podcast tree's OPML, once the podcast views exist: export (path, whole tree) and import
// (path or address, the folder chosen by the podcast views' own chooser). Answers true when done.
struct PodcastOpmlHooks {
    std::function<bool(const QString& path, bool wholeTree)> exportOpml;
    std::function<bool(const QString& pathOrAddress, QWidget* parent)> importOpml;
    // The online service's podcast default lists for a locale (addresses), when it exists.
    std::function<QStringList(int lcid)> findDefaultPodcasts;
};
void SetPodcastOpmlHooks(PodcastOpmlHooks hooks);
const PodcastOpmlHooks& GetPodcastOpmlHooks();

// "OPML Files (*.opml)|*.opml|XML Files (*.xml)|*.xml||" as Qt's filters.
QStringList OpmlFileFilters();

class CExportOpmlDlg : public QFileDialog {
    Q_OBJECT

public:
    CExportOpmlDlg(QWidget* parent, news::RSSFolders* root, news::RSSCommon* currentNode, bool podcast, bool wholeTree);
    ~CExportOpmlDlg() override;

    int DoModal();
    // After DoModal answered Accepted: the folder check, the extension, the write; the messages
    // are its own. False when nothing was written.
    bool ExportToSelectedPath();
    // The same for a path and a file type (1 OPML, 2 XML, others none).
    bool ExportToPath(const QString& path, int fileType);
    bool WriteOpml(const QString& path);

    // The extension rule: ".opml" for type 1, ".xml" for type 2, appended unless the path's own
    // extension (lower case) is already "opml" (type 1) or "xml" (any other type).
    static QString CompleteExtension(const QString& path, int fileType);

private:
    news::RSSFolders* m_root;
    news::RSSCommon* m_current;
    bool m_podcast;
    bool m_wholeTree;
};

class CImportOpmlDlg : public QFileDialog {
    Q_OBJECT

public:
    explicit CImportOpmlDlg(QWidget* parent = nullptr);
    ~CImportOpmlDlg() override;

    int DoModal();
    // The chosen full path, empty until a file was confirmed.
    QString GetPathName() const { return m_path; }

    void accept() override;

private:
    QString m_path;
};

class CInOpmlListDlg : public QDialog {
    Q_OBJECT

public:
    // `podcast` 1: the podcast lists (through the podcast hooks).
    CInOpmlListDlg(QWidget* parent, int podcast, CViewRssTree* tree);
    ~CInOpmlListDlg() override;

    // OK: the import of the selected list, then the dialog closes.
    void OnOK();
    // The path or address that OK imports for a list id (network test and service included).
    QString ListSource(int listId) const;

    // The folder chooser that OK runs (tests answer it; null: cancelled).
    using FolderChooser = std::function<news::RSSFolders*()>;
    void SetFolderChooserForTesting(FolderChooser chooser) { m_chooser = std::move(chooser); }

    QComboBox* Combo() const { return m_combo; }
    QString ImportedPath() const { return m_path; }
    news::RSSFolders* ImportedFolder() const { return m_imported; }

private:
    int m_podcast;
    CViewRssTree* m_tree;
    QString m_path;
    int m_localeId = 0;
    int m_defaultLcid = 0;
    QComboBox* m_combo = nullptr;
    FolderChooser m_chooser;
    news::RSSFolders* m_imported = nullptr;
};

} // namespace newsviews
