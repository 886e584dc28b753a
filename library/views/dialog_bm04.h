// The page-save dialog: a progress bar while one web page (or an imported file) becomes a new
// document of a library folder. A worker fetches the page with its resources through pagekeep;
// the dialog writes the main file whole, adds the row and tells the folder tree and the document
// list. Every failure takes away what the save wrote; Cancel stops the worker and stores
// nothing. The dialog closes only when the save is over.
#pragma once

#include "news/rss_news.h"

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;

namespace library {
class BMFolders;
}

namespace libraryviews {

// Where the save was started, which decides how the page is taken.
enum class SaveBranch {
    NewsFullPage, // the news frame in full-page mode: the link without its fragment
    NewsItemView, // the news frame in text or description mode: the item view's own page
    Search,       // the search frame: the link as it stands
    Library,      // the library frame (imports): the link as it stands, also a picked file
    None,         // any other window: nothing is written
};

// The news item view's page with its pictures copied beside `pagePath`; `done` gets the page
// (false: the view could not give it).
using ItemPageProvider = std::function<void(const QString& pagePath, std::function<void(bool ok, const QString& html)> done)>;

class CDialogBM04 : public QDialog {
    Q_OBJECT

public:
    enum FailureKind : int { FAILURE_NONE = 0, FAILURE_FETCH = 1, FAILURE_WRITE = 2, FAILURE_ROW = 3 };

    CDialogBM04(const QString& link, const QString& title, const QString& description, const QString& source,
                const QString& author, const QString& subject, library::BMFolders* target, QWidget* parent = nullptr);
    ~CDialogBM04() override;

    void SetBranch(SaveBranch branch) { m_branch = branch; }
    void SetHtmlOnly(bool htmlOnly) { m_htmlOnly = htmlOnly; }
    void SetItemPageProvider(ItemPageProvider provider) { m_itemPage = std::move(provider); }
    // The import dialog's picked file, the only file that may be read from disk. Its path is
    // taken as it stands ("#", "?" and "%" are part of a file's name, not of an address).
    void SetLocalFile(const QString& path) { m_localFile = path; }

    // Runs modally until the save is over: Accepted when the document was stored.
    int DoModal();
    // The Cancel button, Esc and the close box: asks the worker to stop.
    void RequestStop() { m_stop = true; }

    // The outcome, for the opener and tests.
    int Failure() const { return m_failure; }
    int FailureCode() const { return m_failureCode; }
    const news::RSSNews& Document() const { return m_record; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QLabel* StatusLabel() const { return m_label; }

    // pagekeep's progress callback (worker thread): moves the bar, answers the stop request.
    static unsigned char OnSaveProgress(std::int32_t percent, void* user);

    // The file type of a link: its lower-cased extension when the library knows it, else html.
    static QString FileTypeOfLink(const QString& link);
    // The same for a local file, from its own name: the text after its last "." when the
    // library knows it, else html.
    static QString FileTypeOfPath(const QString& path);
    // "scheme://host" of an address (the source rule), empty without a host.
    static QString SiteOf(const QString& address);

protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    struct Fetched {
        int failure = FAILURE_NONE;
        int code = 0;
        bool stopped = false;
        QByteArray bytes;
        QString link;   // the link after the source rule
        QString source; // the source after the source rule
    };

    void startSaving();
    struct WorkerJob {
        QString link, source;
        QString localFile; // the picked file, empty for an address
        QString type;      // the document's file type
        QString folder;    // where the page's resource folder goes
        QString name;      // the stored-file name
    };
    void runWorker(const WorkerJob& job);
    void onProgress(int percent);
    void onFetched(const Fetched& fetched);
    void finishWithFile(const QByteArray& bytes);
    void abort(int failure, bool showError);

    QString m_link, m_title, m_description, m_source, m_author, m_subject;
    library::BMFolders* m_target;
    SaveBranch m_branch = SaveBranch::Library;
    bool m_htmlOnly = false;
    QString m_localFile;
    ItemPageProvider m_itemPage;
    news::RSSNews m_record;
    bool m_started = false;
    bool m_fileWritten = false;
    int m_failure = FAILURE_NONE;
    int m_failureCode = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_worker;
    QProgressBar* m_progress = nullptr;
    QLabel* m_label = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace libraryviews
