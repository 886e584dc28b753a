/*
 * Imports an OPML document into the news tree: it asks for an address and a target folder, has a
 * detached thread run the store's import, and shows the new folder in the channel tree. The thread
 * touches no widget; it posts messages to the dialog's receiver, first a copy of the folder just
 * read, then the outcome. OnMessage prepares tree items from the copy and, on the outcome, closes
 * the progress window, inserts the folder and ends the dialog. m_importing spans that time and
 * blocks a second start or a cancel. The hidden form needs its target folder set before DoModal.
 */
#include "newsviews/dialog_rss_download_opml.h"

#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "news/opml_import.h"
#include "news/rss_folders.h"
#include "newsviews/dialog_rss01.h"
#include "newsviews/news_tree_images.h"
#include "newsviews/view_rss_tree.h"
#include "ui/black_tree_ctrl.h"
#include "newsviews/rss_tree_fill.h"
#include "ui/tree_fill.h"

#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <thread>

namespace newsviews {

using core::CDbThread;
using core::DbOperation;

namespace {

// The folder read from the document, copied on the database thread before it is stored: its
// items are made on the UI thread meanwhile. This dialog's own message.
constexpr std::uint32_t kImportFolderRead = 0x8000 + 29;

// What the worker hands back: the record's own answer and the folder the store made.
struct ImportOutcome {
    // Above 0 means a folder was imported; 0 or below selects a failure text.
    int answer = 0;
    // Set exactly when the answer is above 0, because StartImport derives both from the same
    // record.
    news::RSSFolders* newFolder = nullptr;
    // Travels with the result, so the insertion uses the folder this import was given even if
    // m_folder has been set anew since.
    news::RSSFolders* target = nullptr;
};

QLabel* label(QWidget* parent, int controlId, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setProperty("controlId", controlId);
    l->setObjectName(QStringLiteral("static%1").arg(controlId));
    return l;
}

bool hasFeedScheme(const QString& text)
{
    const QString lower = text.toLower();
    return lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"));
}

} // namespace

// Only -4 to -1 have texts of their own. Any other value takes the default, including the 0 that
// StartImport reports when the store made no folder.
QString OpmlImportFailureText(int answer)
{
    switch (answer) {
    case -4: return LoadText(6519);
    case -3: return LoadText(6574);
    case -2: return LoadText(6575);
    case -1: return LoadText(6573);
    default: return LoadText(6542);
    }
}

// ---- progress ----

CDialogRssProgress::CDialogRssProgress(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CDialogRssProgress"));
    // Non-modal, so that showing it does not block the caller: StartImport goes on to launch the
    // worker right after show().
    setModal(false);
    setWindowTitle(LoadText(31420));
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return OnMessage(m); });
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progress1099"));
    // The bar is already full at 99, the top of its range.
    m_bar->setRange(0, 99);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_label = label(this, 143, QString());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    resize(320, sizeHint().height());
    setPercent(0);
}

CDialogRssProgress::~CDialogRssProgress() = default;

platform::ReceiverHandle CDialogRssProgress::handle() const
{
    return m_receiver->handle();
}

QString CDialogRssProgress::LabelText() const
{
    return m_label->text();
}

void CDialogRssProgress::setPercent(int percent)
{
    m_bar->setValue(percent);
    // Both arguments are filled in one pass, so a percent sign inside the loaded text is not taken
    // for a place marker. A value of 42 gives "42% " followed by that text.
    m_label->setText(QStringLiteral("%1% %2").arg(QString::number(percent), LoadText(3002)));
}

platform::MsgResult CDialogRssProgress::OnMessage(const platform::Message& message)
{
    if (message.id == WM_IMPORT_PROGRESS)
        setPercent(int(message.lParam));
    return 0;
}

// QDialog routes the window's close button here too, so closing only hides the window. The object
// stays alive and keeps receiving percentages until the done message deletes it.
void CDialogRssProgress::reject()
{
    hide();
}

void CDialogRssProgress::keyPressEvent(QKeyEvent* e)
{
    // Enter does nothing.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return;
    // Other keys keep the dialog's usual handling, which is how Esc reaches reject().
    QDialog::keyPressEvent(e);
}

// ---- folder choice ----

CDialogRssImportNode::CDialogRssImportNode(CViewRssTree* tree, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CDialogRssImportNode"));
    setWindowTitle(LoadText(2502));
    m_treeCtrl = new QTreeWidget(this);
    m_treeCtrl->setObjectName(QStringLiteral("tree237"));
    m_treeCtrl->setHeaderHidden(true);
    m_treeCtrl->setIconSize(QSize(16, 16));
    coreui::SetTreeImageList(m_treeCtrl, NewsTreeImages());
    auto* ok = new QPushButton(LoadText(3001), this);
    ok->setObjectName(QStringLiteral("button1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(LoadText(3005), this);
    cancel->setObjectName(QStringLiteral("button2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label(this, 143, LoadText(4221)));
    layout->addWidget(m_treeCtrl, 1);
    layout->addLayout(buttons);
    resize(340, 380);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Starts on the folder that belongs to the tree's current node, or on the root when there is
    // none. Without a tree or a root the list stays empty and OnOK has nothing to accept.
    if (tree && tree->GetNewsRoot()) {
        news::RSSFolders* select = CViewRssTree::TargetFolderOf(tree->GetCurrentNode());
        coreui::FillRssFolderPicker(tree->GetNewsRoot(), m_treeCtrl, select ? select : tree->GetNewsRoot());
    }
    m_treeCtrl->horizontalScrollBar()->setValue(0);
}

CDialogRssImportNode::~CDialogRssImportNode() = default;

// Accepts only a folder. With a channel selected, m_chosen becomes null and the dialog stays open
// for another choice.
void CDialogRssImportNode::OnOK()
{
    news::RSSCommon* node = coreui::RssNodeOf(m_treeCtrl->currentItem());
    // The kind is tested before the cast because the tree's nodes share the base type RSSCommon,
    // and only a folder may be treated as RSSFolders.
    m_chosen = node && node->nodeKind == news::RSS_NODE_FOLDER ? static_cast<news::RSSFolders*>(node) : nullptr;
    if (m_chosen)
        accept();
}

// ---- the address dialog ----

CDialogRssDownloadOPML::CDialogRssDownloadOPML(const QString& address, QWidget* parent, int hidden, CViewRssTree* tree)
    : QDialog(parent), m_hidden(hidden), m_tree(tree)
{
    setObjectName(QStringLiteral("CDialogRssDownloadOPML"));
    // A blank address leaves m_addressText empty, so the edit line is not prefilled.
    if (!address.trimmed().isEmpty())
        m_addressText = address;
    // Must exist before an import starts, since handle() dereferences it and the worker posts its
    // results to that handle.
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return OnMessage(m); });
    setWindowTitle(LoadText(31420));
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("edit1098"));
    m_next = new QPushButton(LoadText(3015), this);
    m_next->setObjectName(QStringLiteral("button159"));
    m_next->setDefault(true);
    auto* cancel = new QPushButton(LoadText(3005), this);
    cancel->setObjectName(QStringLiteral("button241"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label(this, 143, LoadText(4250)));
    layout->addWidget(m_address);
    layout->addWidget(label(this, 234, LoadText(4251)));
    layout->addWidget(label(this, 239, LoadText(31421)));
    layout->addWidget(label(this, 240, LoadText(31422)));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_next);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    resize(460, sizeHint().height());
    connect(m_next, &QPushButton::clicked, this, [this] { OnNext(); });
    // Goes through the override of reject(), which refuses while an import runs.
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    if (!m_hidden && !m_addressText.isEmpty())
        m_address->setText(m_addressText);
}

CDialogRssDownloadOPML::~CDialogRssDownloadOPML()
{
    // Unregisters the progress window, which is a child of this dialog and is destroyed with it;
    // the import must not keep a handle to it.
    news::SetOpmlImportProgressWindow({});
}

platform::ReceiverHandle CDialogRssDownloadOPML::handle() const
{
    return m_receiver->handle();
}

// The hidden form waits in a local event loop until the done message quits it. It returns Accepted
// even when the import failed, so the caller has to read LastAnswer() for the result; Rejected
// means that no import was started.
int CDialogRssDownloadOPML::DoModal()
{
    if (!m_hidden)
        return exec();
    // Hidden: the import runs at once and only the progress window and the messages show.
    if (!StartImport(m_addressText))
        return QDialog::Rejected;
    QEventLoop loop;
    // Tells OnMessage to quit this loop instead of accepting a dialog that was never shown. It is
    // cleared afterwards because the loop lives on this stack frame.
    m_hiddenLoop = &loop;
    loop.exec();
    m_hiddenLoop = nullptr;
    return QDialog::Accepted;
}

bool CDialogRssDownloadOPML::event(QEvent* e)
{
    // The base class handles the event first; then each activation of the visible dialog offers
    // the clipboard's address to the edit line.
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate && !m_hidden)
        CDialogRss01::TakeClipboardAddress(m_address);
    return handled;
}

// Each check that fails returns with the dialog still open, so the user can correct the address or
// choose again. Nothing is started until both the address and a folder are there.
void CDialogRssDownloadOPML::OnNext()
{
    if (m_importing)
        return;
    // 1.
    const QString address = m_address->text().trimmed();
    if (address.isEmpty()) {
        m_address->setFocus();
        return;
    }
    // 2. Nothing is fetched from an address that is not http or https.
    if (!hasFeedScheme(address)) {
        m_address->setFocus();
        m_address->selectAll();
        core::dialogHost().showBox(0, LoadText(6001), LoadText(6537), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
        return;
    }
    // 3.
    news::RSSFolders* folder = nullptr;
    if (m_chooser) {
        folder = m_chooser();
    } else {
        // The chooser is destroyed at the end of this block; the folder pointer it returned refers
        // to a node of the news tree and outlives it.
        CDialogRssImportNode chooser(m_tree, this);
        if (chooser.exec() == QDialog::Accepted)
            folder = chooser.ChosenFolder();
    }
    if (!folder)
        return;
    // 4.
    if (m_tree)
        m_tree->SelectNodeItem(folder);
    m_folder = folder;
    StartImport(address);
}

// Opens the progress window and launches the worker, then returns at once; true means only that
// the import has started. It also returns false when no target folder is set.
bool CDialogRssDownloadOPML::StartImport(const QString& address)
{
    if (m_importing || !m_folder)
        return false;
    // The progress window belongs to this dialog: the done message closes it.
    m_progress = new CDialogRssProgress(this);
    m_progress->show();
    m_progress->activateWindow();
    // Registered before the thread starts, so that the first percentages already have a window to
    // go to.
    news::SetOpmlImportProgressWindow(m_progress->handle());
    m_importing = true;
    m_next->setEnabled(false);
    const platform::ReceiverHandle self = handle();
    const bool byLoader = m_hidden != 0;
    news::RSSFolders* target = m_folder;
    // Captures values only and never the dialog itself, because the detached thread may outlive
    // it.
    std::thread([self, address, byLoader, target] {
        auto outcome = std::make_shared<ImportOutcome>();
        outcome->target = target;
        news::RssImportOpmlRecord record;
        record.url = address;
        record.folder = target;
        record.topLevel = 1;
        // The payload type is a pointer to non-const void, so the copy's const is cast away here
        // and put back in OnMessage.
        record.onFolderRead = [self](const news::RSSFolders& folder) {
            self.post(kImportFolderRead, 0, 0, std::const_pointer_cast<void>(std::static_pointer_cast<const void>(
                                                      coreui::CopyRssSubtree(folder))));
        };
        // Loaded here, once: the operation imports what was loaded.
        news::PreloadOpmlImport(record, !byLoader);
        // The record stays on this thread's stack. Its result fields are read right after the
        // call, so the call has to finish the operation before it returns.
        CDbThread::DoDbAction(byLoader ? DbOperation::WM_DB_RSS_IMPORT_OPML : DbOperation::WM_DB_RSS_IMPORT_OPML_FILE,
                              &record);
        // The record decides: a damaged store lets the operation complete without a folder.
        outcome->answer = record.newFolder ? record.result : (record.result > 0 ? 0 : record.result);
        // With a result of 1 and a folder, the answer is 1 and the folder is passed on. With 1 and
        // no folder the answer becomes 0, and with -2 it stays -2 and the folder is null.
        outcome->newFolder = record.result > 0 ? record.newFolder : nullptr;
        // Dropped when the dialog is gone.
        self.post(WM_OPML_DOWNLOAD_DONE, 0, outcome->answer, std::static_pointer_cast<void>(outcome));
    }).detach();
    return true;
}

platform::MsgResult CDialogRssDownloadOPML::OnMessage(const platform::Message& message)
{
    if (message.id == kImportFolderRead) {
        // A copy that arrives when no import is running, or after the tree view is gone, is
        // dropped. The import itself does not depend on it.
        if (m_importing && m_tree) {
            auto copy = std::static_pointer_cast<const coreui::RssSubtreeCopy>(message.payload);
            m_prebuilt = std::make_unique<coreui::RssPrebuiltItems>(m_tree->GetTreeCtrl(), std::move(copy));
        }
        return 0;
    }
    if (message.id != WM_OPML_DOWNLOAD_DONE)
        return 0;
    // Cleared first, so that reject() no longer refuses once the result is being handled.
    m_importing = false;
    // Made for this import; used below when they still fit the folder, deleted otherwise.
    const std::unique_ptr<coreui::RssPrebuiltItems> prebuilt = std::move(m_prebuilt);
    // 1.
    news::SetOpmlImportProgressWindow({});
    // The user may have hidden the window already; it still exists then and is deleted here. The
    // QPointer turns null by itself.
    if (m_progress) {
        m_progress->close();
        delete m_progress.data();
    }
    const auto* outcome = message.data<ImportOutcome>();
    // A message without a payload counts as answer 0, a failure.
    m_lastAnswer = outcome ? outcome->answer : 0;
    // The imported folder goes into the channel tree here, on the UI thread.
    if (outcome && outcome->newFolder && m_lastAnswer > 0) {
        m_imported = outcome->newFolder;
        if (m_tree) {
            // The parent may have no item in the tree. The folder is then still recorded in
            // m_imported, and only the display is skipped.
            if (QTreeWidgetItem* parentItem = m_tree->ItemOf(outcome->target)) {
                coreui::InsertRssFolderItemAndSelect(outcome->newFolder, m_tree->GetTreeCtrl(), parentItem, prebuilt.get());
                // The target's label, and those up its chain, are refreshed once the new folder is
                // in place.
                m_tree->RelabelChain(outcome->target);
            }
        }
    }
    // 2.
    if (m_lastAnswer <= 0 || !m_imported) {
        core::dialogHost().showBox(0, LoadText(6011), OpmlImportFailureText(m_lastAnswer),
                                   {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
        m_next->setEnabled(true);
    }
    // 3.
    if (m_hiddenLoop)
        m_hiddenLoop->quit();
    else
        accept();
    return 0;
}

// Closing the window ends here as well, so the close button is refused in the same way as Cancel.
// OnMessage ends the dialog through accept(), which this check does not affect.
void CDialogRssDownloadOPML::reject()
{
    // The worker's done message must find this dialog: no cancel while an import runs.
    if (m_importing) {
        core::dialogHost().showBox(0, LoadText(6016), LoadText(30704), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
        return;
    }
    QDialog::reject();
}

} // namespace newsviews
