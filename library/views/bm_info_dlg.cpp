/*
 * Shows the library's path, its counts and its disk figures while a worker thread sums the folder
 * size. OnInitDialog fills in what is known at once, then gives the worker handle() and the
 * address of m_size; its reports arrive in OnMessage. Both sides share m_size.state: 0 while the
 * walk runs, 1 or 2 once closing with Accepted or Rejected has been asked for. A close therefore
 * takes two steps during the walk, and shutdown() stops and waits for the worker before the dialog
 * goes.
 */
#include "library/views/bm_info_dlg.h"

#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "library/views/library_views.h"
#include "newsviews/rss_info_dlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace libraryviews {

CBMInfoDlg::CBMInfoDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CBMInfoDlg"));
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return OnMessage(m); });
    const auto value = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    m_path = new QLineEdit(this);
    m_path->setReadOnly(true);
    m_folders = value(QStringLiteral("0"));
    m_documents = value(QStringLiteral("0"));
    m_used = value(QStringLiteral("0  MB"));
    m_available = value(QStringLiteral("0 MB"));
    m_exit = new QPushButton(this);
    m_exit->setDefault(true);

    auto* pathBox = new QGroupBox(LoadText(4033), this);
    (new QVBoxLayout(pathBox))->addWidget(m_path);
    auto* counts = new QGridLayout;
    counts->addWidget(new QLabel(LoadText(4034), this), 0, 0);
    counts->addWidget(m_folders, 0, 1);
    counts->addWidget(new QLabel(LoadText(4035), this), 0, 2);
    counts->addWidget(m_documents, 1, 1);
    counts->addWidget(new QLabel(LoadText(4036), this), 1, 2);
    auto* disk = new QGroupBox(LoadText(4037), this);
    auto* diskGrid = new QGridLayout(disk);
    diskGrid->addWidget(new QLabel(LoadText(4038), disk), 0, 0);
    diskGrid->addWidget(m_used, 0, 1);
    diskGrid->addWidget(new QLabel(LoadText(4039), disk), 1, 0);
    diskGrid->addWidget(m_available, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pathBox);
    layout->addLayout(counts);
    layout->addWidget(disk);
    layout->addLayout(buttons);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::accept);
}

// Covers a dialog that is destroyed without passing through done(), where the worker would still
// hold the address of m_size.
CBMInfoDlg::~CBMInfoDlg() { shutdown(); }

platform::ReceiverHandle CBMInfoDlg::handle() const { return m_receiver->handle(); }

int CBMInfoDlg::DoModal()
{
    OnInitDialog();
    return RunDialog(*this);
}

void CBMInfoDlg::OnInitDialog()
{
    // 1.
    setWindowTitle(LoadText(4032));
    m_exit->setText(LoadText(3006));
    // A second call refreshes just the window title and the button; going further would start
    // another worker on the same m_size.
    if (m_filled)
        return;
    m_filled = true;
    const int lang = core::CurrentUILanguage();
    // 2-3.
    m_size.state = 0;
    // State and total are reset before the worker starts, because OnMessage and done() take state
    // 0 as a walk in progress.
    m_size.total = 0;
    const QString path = core::settings().root.GBMPATH;
    m_path->setText(path);
    // 4. A drive whose free space can't be read shows zero.
    m_available->setText(newsviews::MegabytesText(core::GetDriveFreeBytes(path), lang));
    // 5-6. A count the store can't deliver shows 0.
    const auto count = [](core::DbOperation op) {
        int n = 0;
        // The count is used only when the action returns 1, since a failing store leaves n
        // unwritten.
        if (core::CDbThread::DoDbAction(op, &n) != 1)
            return 0;
        return n;
    };
    m_folders->setText(newsviews::CountText(count(core::DbOperation::WM_DB_RPT_GET_TOTAL_FOLDER_COUNTS), lang));
    m_documents->setText(newsviews::CountText(count(core::DbOperation::WM_DB_RPT_GET_TOTAL_DOC_COUNTS), lang));
    // 7.
    m_worker = shell::CDiskInfoThread::Create(shell::CDiskInfoThread::MODE_SCRAPBOOK);
    m_worker->SetOwner(handle(), &m_size);
    // Without a worker, done() has nothing to wait for and closes at once; the used space keeps
    // its initial zero.
    if (!m_worker->Start())
        m_worker.reset();
}

platform::MsgResult CBMInfoDlg::OnMessage(const platform::Message& message)
{
    switch (message.id) {
    case std::uint32_t(shell::DiskInfoMessage::WM_DISKINFO_PROGRESS):
        // Once a close has been asked for, progress reports still in the queue no longer change
        // the figure.
        if (m_size.state.load() == 0)
            m_used->setText(newsviews::MegabytesText(m_size.total.load(), core::CurrentUILanguage()));
        return 0;
    case std::uint32_t(shell::DiskInfoMessage::WM_DISKINFO_WALK_END): {
        m_used->setText(newsviews::MegabytesText(m_size.total.load(), core::CurrentUILanguage()));
        const int state = m_size.state.load();
        // Completes a close that done() put off: Exit during the walk sets state 1, and this end
        // report then closes with Accepted. QDialog::done is named outright to bypass the
        // override, and the call is queued so that this handler returns before the box closes.
        if (state == 1 || state == 2)
            QMetaObject::invokeMethod(this, [this, state] { QDialog::done(state == 1 ? Accepted : Rejected); },
                                      Qt::QueuedConnection);
        return 0;
    }
    default:
        return 0;
    }
}

void CBMInfoDlg::done(int result)
{
    // While the walk runs, the worker stops at its next file and its end report closes the box.
    if (m_worker && !m_worker->HasEnded() && m_size.state.load() == 0) {
        // The box stays open for now; state carries the result to the end report, 1 for Accepted
        // and 2 for anything else.
        m_size.state = result == Accepted ? 1 : 2;
        return;
    }
    shutdown();
    QDialog::done(result);
}

void CBMInfoDlg::shutdown()
{
    // Both done() and the destructor come here, so the second call must do nothing.
    if (m_closing)
        return;
    m_closing = true;
    if (m_worker) {
        // State 3 is left as it is; any other value becomes 1, which asks the worker to stop.
        if (m_size.state.load() != 3)
            m_size.state = 1;
        // The wait is limited to three seconds, so closing can't hang on a slow disk; Detach
        // follows, once the worker has had that time to end.
        m_worker->WaitEnded(std::chrono::milliseconds(3000));
        m_worker->Detach();
    }
}

QString CBMInfoDlg::PathText() const { return m_path->text(); }
QString CBMInfoDlg::FoldersText() const { return m_folders->text(); }
QString CBMInfoDlg::DocumentsText() const { return m_documents->text(); }
QString CBMInfoDlg::UsedText() const { return m_used->text(); }
QString CBMInfoDlg::AvailableText() const { return m_available->text(); }

} // namespace libraryviews
