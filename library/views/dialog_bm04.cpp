#include "library/views/dialog_bm04.h"

#include "addrlib/url_util.h"
#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/document_type.h"
#include "core/language_manager.h"
#include "core/web_request.h"
#include "library/bm_folders.h"
#include "library/rpt_document_store.h"
#include "library/rpt_operations.h"
#include "library/views/library_views.h"
#include "library/views/view_rpt_report.h"
#include "library/views/view_rpt_tree.h"
#include "news/feed_channel.h"
#include "pagekeep/content_saver.h"
#include "platform/paths.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QUrl>
#include <QVBoxLayout>

namespace libraryviews {

namespace {

bool isFileUrl(const QString& link) { return link.left(5).compare(QLatin1String("file:"), Qt::CaseInsensitive) == 0; }

bool isWebUrl(const QString& link)
{
    const QString scheme = QUrl(link).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A buffer of pagekeep, released when it goes.
struct SaverBuffer {
    char* data = nullptr;
    std::int32_t length = 0;
    ~SaverBuffer() { ContentSaver_MemFree(data); }
    QByteArray bytes() const { return data && length > 0 ? QByteArray(data, length) : QByteArray(); }
};

} // namespace

unsigned char CDialogBM04::OnSaveProgress(std::int32_t percent, void* user)
{
    auto* dialog = static_cast<CDialogBM04*>(user);
    const int value = int(percent);
    // The bar moves on the UI thread; the answer tells pagekeep whether to stop.
    QMetaObject::invokeMethod(dialog, [dialog, value] { dialog->onProgress(value); }, Qt::QueuedConnection);
    return dialog->m_stop ? 1 : 0;
}

CDialogBM04::CDialogBM04(const QString& link, const QString& title, const QString& description, const QString& source,
                         const QString& author, const QString& subject, library::BMFolders* target, QWidget* parent)
    : QDialog(parent), m_link(link), m_title(title), m_description(description), m_source(source), m_author(author),
      m_subject(subject), m_target(target)
{
    setObjectName(QStringLiteral("CDialogBM04"));
    auto* layout = new QVBoxLayout(this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    m_label = new QLabel(this);
    layout->addWidget(m_label);
    m_cancel = new QPushButton(LoadText(3005), this);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    connect(m_cancel, &QPushButton::clicked, this, [this] { RequestStop(); });
    m_record.storeKind = news::RSS_STORE_LIBRARY;
    resize(360, 110);
}

CDialogBM04::~CDialogBM04()
{
    m_stop = true;
    if (m_worker.joinable())
        m_worker.join();
}

QString CDialogBM04::FileTypeOfLink(const QString& link)
{
    QString extension;
    URLUtil_GetFileExtension(link, extension);
    extension = extension.toLower();
    return core::GetDocumentType(extension) >= 0 ? extension : QStringLiteral("html");
}

QString CDialogBM04::FileTypeOfPath(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return !extension.isEmpty() && core::GetDocumentType(extension) >= 0 ? extension : QStringLiteral("html");
}

QString CDialogBM04::SiteOf(const QString& address)
{
    const QUrl url(address);
    if (url.host().isEmpty())
        return QString();
    return url.scheme().toLower() + QStringLiteral("://") + url.host();
}

int CDialogBM04::DoModal() { return RunDialog(*this); }

void CDialogBM04::reject()
{
    // Esc and the close box only ask the save to stop; it ends the dialog itself.
    RequestStop();
}

void CDialogBM04::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_started) {
        m_started = true;
        QMetaObject::invokeMethod(this, [this] { startSaving(); }, Qt::QueuedConnection);
    }
}

void CDialogBM04::onProgress(int percent)
{
    m_progress->setValue(percent);
    m_label->setText(QStringLiteral("%1% %2").arg(QString::number(percent), LoadText(3002)));
}

void CDialogBM04::startSaving()
{
    // 1.
    setWindowTitle(LoadText(isFileUrl(m_link) ? 6015 : 4234));
    onProgress(0);
    // Only web addresses are fetched, and a file only when the user picked it for an import.
    const bool fileAllowed = !m_localFile.isEmpty() && m_branch == SaveBranch::Library && isFileUrl(m_link);
    if (m_branch == SaveBranch::None) {
        abort(FAILURE_NONE, false);
        return;
    }
    if (m_branch != SaveBranch::NewsItemView && !isWebUrl(m_link) && !fileAllowed) {
        abort(FAILURE_FETCH, true);
        return;
    }
    if (!m_target) {
        abort(FAILURE_WRITE, true);
        return;
    }
    // Full save 1: the name, the folders and the resource folder.
    const QString type = m_htmlOnly ? QStringLiteral("html") : fileAllowed ? FileTypeOfPath(m_localFile) : FileTypeOfLink(m_link);
    if (m_record.SaveContentAsFile(m_link, type).isEmpty()) {
        abort(FAILURE_WRITE, true);
        return;
    }
    const QString mainFile =
        library::RptDocumentFilesOf(m_record.FileFolder(), m_record.FileName(), m_record.FileType()).mainFile;
    if (mainFile.isEmpty()) {
        abort(FAILURE_WRITE, true);
        return;
    }
    // The item view's text and description modes give their own page.
    if (m_branch == SaveBranch::NewsItemView) {
        if (!m_itemPage) {
            abort(FAILURE_FETCH, true);
            return;
        }
        QPointer<CDialogBM04> self(this);
        m_itemPage(mainFile, [self](bool ok, const QString& html) {
            if (!self)
                return;
            if (!ok)
                core::dialogHost().systemMessageBox(LoadText(6001), LoadText(31614));
            // UTF-8 with a byte-order mark, as the item view's text file is.
            QByteArray bytes("\xEF\xBB\xBF");
            bytes += ok ? html.toUtf8() : QByteArray();
            self->finishWithFile(bytes);
        });
        return;
    }
    // What the worker reads of the record is taken here, on this thread.
    WorkerJob job;
    job.link = m_link;
    job.source = m_source;
    job.localFile = fileAllowed ? m_localFile : QString();
    job.type = m_record.FileType();
    job.folder = m_record.FolderPath().isEmpty() ? m_record.BuildFullPath() : m_record.FolderPath();
    job.name = m_record.FileName();
    m_worker = std::thread([this, job] { runWorker(job); });
}

void CDialogBM04::runWorker(const WorkerJob& job)
{
    const QString& link = job.link;
    const QString& source = job.source;
    const QString& localFile = job.localFile;
    Fetched result;
    result.link = link;
    result.source = source;
    // A picked file is named by its path: nothing of it is an address's fragment or query.
    const QString withoutFragment = localFile.isEmpty() ? news::GetUrlWithoutFragment(link) : link;
    // The search and library branches check the link as it stands.
    const QString checked = m_branch == SaveBranch::NewsFullPage ? withoutFragment : link;
    SaverBuffer buffer;
    QByteArray localBytes;
    int status = 0;
    if (!localFile.isEmpty()) {
        const QFileInfo file(localFile);
        status = m_stop ? 0 : file.isFile() && file.isReadable() ? 200 : 404;
    } else {
        core::CWebRequest request(true);
        status = m_stop ? 0 : request.CheckURL(checked);
    }
    if (m_stop) {
        result.stopped = true;
    } else if (status != 200) {
        result.failure = FAILURE_FETCH;
        result.code = status;
    } else if (m_htmlOnly) {
        OnSaveProgress(2, this);
        const QByteArray address = withoutFragment.toUtf8();
        std::int32_t isDocument = 0;
        const char* extension = nullptr;
        status = ContentSaver_TextSave(address.constData(), &buffer.data, &buffer.length, &isDocument, &extension);
    } else if (!localFile.isEmpty() && job.type != QLatin1String("html")) {
        // A document is kept as it is, as the page saver keeps one: read by its path, byte for byte.
        OnSaveProgress(2, this);
        QFile file(localFile);
        if (file.open(QIODevice::ReadOnly)) {
            localBytes = file.readAll();
            status = localBytes.size() == file.size() ? 0 : -6;
        } else {
            status = -4;
        }
    } else {
        const QByteArray address = withoutFragment.toUtf8();
        const QString& folder = job.folder;
        const QByteArray name = job.name.toUtf8();
        std::int32_t isDocument = 0;
        const char* extension = nullptr;
        const QString override = link;
        status = ContentSaver_FullSave(nullptr, address.constData(), reinterpret_cast<const char16_t*>(folder.utf16()),
                                       name.constData(), &buffer.data, &buffer.length, &isDocument, &extension,
                                       &CDialogBM04::OnSaveProgress, this, m_branch == SaveBranch::Library ? &override : nullptr);
    }
    if (!result.stopped && result.failure == FAILURE_NONE) {
        // The source rule, while the source is empty: the saved-from address of a local copy,
        // else the link's own site (with the link's scheme).
        if (result.source.isEmpty() && status == 0) {
            if (isFileUrl(withoutFragment)) {
                QByteArray from(2049, '\0');
                const QByteArray page = (localBytes.isNull() ? buffer.bytes() : localBytes) + '\0';
                if (ContentSaver_GetSavedFromURL(page.constData(), from.data(), from.size()) == 0) {
                    const QString address = QString::fromUtf8(from.constData()).trimmed();
                    result.source = SiteOf(address);
                    if (m_branch == SaveBranch::NewsFullPage)
                        result.link = address;
                }
            } else if (m_branch != SaveBranch::Library || !isFileUrl(link)) {
                result.source = SiteOf(link);
            }
        }
        if (m_stop)
            result.stopped = true;
        else if (status != 0) {
            result.failure = FAILURE_FETCH;
            result.code = status;
        } else {
            result.bytes = localBytes.isNull() ? buffer.bytes() : localBytes;
            // A picked file that has bytes never becomes an empty document.
            if (!localFile.isEmpty() && result.bytes.isEmpty() && QFileInfo(localFile).size() > 0) {
                result.failure = FAILURE_FETCH;
                result.code = -4;
            }
        }
    }
    QMetaObject::invokeMethod(this, [this, result] { onFetched(result); }, Qt::QueuedConnection);
}

void CDialogBM04::onFetched(const Fetched& fetched)
{
    if (m_worker.joinable())
        m_worker.join();
    if (fetched.stopped) {
        abort(FAILURE_NONE, false);
        return;
    }
    if (fetched.failure != FAILURE_NONE) {
        m_failureCode = fetched.code;
        abort(fetched.failure, true);
        return;
    }
    m_link = fetched.link;
    m_source = fetched.source;
    finishWithFile(fetched.bytes);
}

void CDialogBM04::finishWithFile(const QByteArray& bytes)
{
    // The main file whole, before the row names it.
    const QString mainFile =
        library::RptDocumentFilesOf(m_record.FileFolder(), m_record.FileName(), m_record.FileType()).mainFile;
    QSaveFile file(mainFile);
    if (mainFile.isEmpty() || !platform::openPrivateFile(file, QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        abort(FAILURE_WRITE, true);
        return;
    }
    m_fileWritten = true;
    // Ending.
    m_record.SetTitle(m_title);
    m_record.SetLink(m_link);
    m_record.SetSource(m_source);
    m_record.SetDescription(m_description);
    m_record.SetAuthor(m_author);
    m_record.SetSubject(m_subject);
    m_record.updateTime = QDateTime::currentSecsSinceEpoch();
    library::RptAddNewsItemRecord add;
    add.folder = m_target;
    add.item = &m_record;
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_ADD_NEWS_ITEM, &add);
    if (!add.result || m_record.id <= 0) {
        abort(FAILURE_ROW, true);
        return;
    }
    // The folder row is written before the dialog ends: an operation left queued with the folder
    // would read it after the frame (which owns the folders) may have freed it.
    StoreFolderRow(m_target);
    onProgress(100);
    if (CLibraryViews* views = CLibraryViews::Current()) {
        if (views->tree)
            views->tree->OnFolderRelabel(m_target);
        if (views->list)
            views->list->OnDocumentAdded(m_record);
    }
    m_failure = FAILURE_NONE;
    done(QDialog::Accepted);
}

void CDialogBM04::abort(int failure, bool showError)
{
    m_failure = failure;
    // Whatever the save wrote goes again; no row names it.
    if (!m_record.FileName().isEmpty())
        library::RemoveRptDocumentFiles(
            library::RptDocumentFilesOf(m_record.FileFolder(), m_record.FileName(), m_record.FileType()));
    m_fileWritten = false;
    if (showError && failure != FAILURE_NONE)
        core::dialogHost().showBox(0, LoadText(6001), LoadText(6549));
    done(QDialog::Rejected);
}

} // namespace libraryviews
