/*
 * Shows the figures of the search history folder while a disk walker adds up its size on a worker.
 * OnInitDialog fills the texts that are known at once and starts the walker, whose reports come
 * back through the receiver to OnMessage. Dialog and walker share the size record: its total feeds
 * the label, and its state is 0 while walking, 1 or 2 once Exit or Cancel was asked, and 3 when
 * nothing is left to wait for. Closing during a walk therefore takes two steps, a request in the
 * state and then done() when the walk's end is reported.
 */
#include "search/views/search_history_info_dlg.h"

#include "core/language_manager.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/text_helpers.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace searchviews {

// The remainder stays below 1048576, so multiplying it by 1000000 fits easily in 64 bits. Padding
// to six digits keeps leading zeros: 1058816 bytes leave 10240, which gives 9765, then "009765",
// and the text is "1.009" rather than "1.976".
QString PlainMegabytes(std::uint64_t bytes)
{
    const std::uint64_t whole = bytes / 1048576;
    const std::uint64_t fraction = (bytes % 1048576) * 1000000 / 1048576;
    const QString six = QStringLiteral("%1").arg(fraction, 6, 10, QLatin1Char('0'));
    return QString::number(whole) + QLatin1Char('.') + six.left(3);
}

QString FormattedMegabytes(std::uint64_t bytes, int langId)
{
    QString text = PlainMegabytes(bytes);
    core::FormatNumberText(text, langId, QString());
    return QStringLiteral("%1  MB  ").arg(text);
}

CSearchHistoryInfoDlg::CSearchHistoryInfoDlg(int savedSearches, QWidget* parent)
    : QDialog(parent), m_savedSearches(savedSearches), m_size(std::make_shared<shell::DiskSizeRecord>())
{
    setObjectName(QStringLiteral("CSearchHistoryInfoDlg"));
    // Must exist before OnInitDialog, which passes its handle to the walker.
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return OnMessage(m); });
    m_path = new QLineEdit(this);
    m_path->setReadOnly(true);
    m_count = new QLabel(QStringLiteral("0"), this);
    m_used = new QLabel(QStringLiteral("0  MB"), this);
    m_available = new QLabel(QStringLiteral("0  MB"), this);
    for (QLabel* l : {m_count, m_used, m_available})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_exit = new QPushButton(this);
    m_exit->setDefault(true);

    auto* pathBox = new QGroupBox(LoadText(4082), this);
    (new QVBoxLayout(pathBox))->addWidget(m_path);
    auto* counts = new QHBoxLayout;
    counts->addWidget(new QLabel(LoadText(4074), this));
    counts->addWidget(m_count);
    counts->addWidget(new QLabel(LoadText(4075), this));
    counts->addStretch(1);
    auto* disk = new QGroupBox(LoadText(4076), this);
    auto* grid = new QGridLayout(disk);
    grid->addWidget(new QLabel(LoadText(4077), disk), 0, 0);
    grid->addWidget(m_used, 0, 1);
    grid->addWidget(new QLabel(LoadText(4078), disk), 1, 0);
    grid->addWidget(m_available, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pathBox);
    layout->addLayout(counts);
    layout->addWidget(disk);
    layout->addLayout(buttons);
    connect(m_exit, &QPushButton::clicked, this, &CSearchHistoryInfoDlg::OnExit);
}

CSearchHistoryInfoDlg::~CSearchHistoryInfoDlg()
{
    shutdown();
}

platform::ReceiverHandle CSearchHistoryInfoDlg::handle() const
{
    return m_receiver->handle();
}

int CSearchHistoryInfoDlg::DoModal()
{
    OnInitDialog();
    const int result = exec();
    shutdown();
    return result;
}

void CSearchHistoryInfoDlg::OnInitDialog()
{
    // 1.
    setWindowTitle(LoadText(4073));
    m_exit->setText(LoadText(3006));
    // A second call renews the captions only; it must not start another walker on the same record.
    if (m_filled)
        return;
    m_filled = true;
    const int lang = core::CurrentUILanguage();
    // 2, 3. A drive whose free space can't be read shows zero.
    const QString path = core::settings().root.GSHISTORYPATH;
    m_path->setText(path);
    m_available->setText(FormattedMegabytes(core::GetDriveFreeBytes(path), lang));
    // 4.
    QString count = QString::number(std::max(0, m_savedSearches));
    // Rewrites the text in place with the separators of the UI language; a negative count was
    // already raised to 0.
    core::FormatNumberText(count, lang, QString());
    m_count->setText(count);
    // 5.
    m_size->state = 0;
    m_size->total = 0;
    m_worker = shell::CDiskInfoThread::Create(shell::CDiskInfoThread::MODE_SEARCH_HISTORY);
    m_worker->SetOwner(handle(), m_size.get());
    // With no walker there will be no end message, so state 3 lets Exit and Cancel close at once;
    // the used space stays at its initial "0  MB".
    if (!m_worker->Start()) {
        m_worker.reset();
        m_size->state = 3;
    }
}

platform::MsgResult CSearchHistoryInfoDlg::OnMessage(const platform::Message& message)
{
    switch (message.id) {
    case std::uint32_t(shell::DiskInfoMessage::WM_DISKINFO_PROGRESS):
        // Progress is shown only while nobody has asked to close, and without separators; the end
        // message writes the formatted total.
        if (m_size->state.load() == 0 && m_closeRequest == 0)
            m_used->setText(PlainMegabytes(m_size->total.load()) + QStringLiteral("  MB  "));
        return 0;
    case std::uint32_t(shell::DiskInfoMessage::WM_DISKINFO_WALK_END):
        m_used->setText(FormattedMegabytes(m_size->total.load(), core::CurrentUILanguage()));
        // The close that OnExit or OnCancel put off happens here, with the result that belongs to
        // the button.
        if (m_closeRequest == 1)
            done(QDialog::Accepted);
        else if (m_closeRequest == 2)
            done(QDialog::Rejected);
        return 0;
    default: return 0;
    }
}

void CSearchHistoryInfoDlg::OnExit()
{
    if (m_size->state.load() == 3 || !m_worker) {
        done(QDialog::Accepted);
        return;
    }
    // The box stays open for now; WM_DISKINFO_WALK_END reads this request and calls done().
    m_closeRequest = 1;
    m_size->state = 1;
}

void CSearchHistoryInfoDlg::OnCancel()
{
    if (m_size->state.load() == 3 || !m_worker) {
        done(QDialog::Rejected);
        return;
    }
    m_closeRequest = 2;
    m_size->state = 2;
}

void CSearchHistoryInfoDlg::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window up until OnCancel, at once or after the walk, ends the
    // dialog.
    event->ignore();
    OnCancel();
}

// Runs after exec() and again from the destructor, so the flag makes the second call a no-op. The
// stop state has to be set before the wait, or a long walk would use up the whole time limit.
void CSearchHistoryInfoDlg::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (!m_worker)
        return;
    if (m_size->state.load() != 3)
        m_size->state = 2;
    // At most 3 s, answering the walker's reports meanwhile; after that it writes nothing here.
    m_worker->WaitEnded(std::chrono::milliseconds(3000));
    m_worker->Detach();
}

QString CSearchHistoryInfoDlg::PathText() const { return m_path->text(); }
QString CSearchHistoryInfoDlg::CountText() const { return m_count->text(); }
QString CSearchHistoryInfoDlg::UsedText() const { return m_used->text(); }
QString CSearchHistoryInfoDlg::AvailableText() const { return m_available->text(); }
int CSearchHistoryInfoDlg::WalkState() const { return m_size->state.load(); }

} // namespace searchviews
