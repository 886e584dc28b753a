/*
 * Builds and runs the modal dialog of news store figures. DoModal goes through OnInitDialog, which
 * reads the counts from the database once, starts the disk size worker and joins the preload
 * centre, then enters the modal loop. Two outside sources update the labels afterwards: the worker
 * shares m_size and sends messages that OnMessage handles, while preload progress comes in through
 * Listener as queued calls. Shutdown ends both ties, and has to run while m_size and the listener
 * still exist.
 */
#include "newsviews/rss_info_dlg.h"

#include "core/db_thread.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/text_helpers.h"
#include "watch/watch_operations.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace newsviews {

using core::CDbThread;
using core::DbOperation;

// Works in integers, so digits are cut and not rounded. The fraction is in millionths and stays at
// 999999 or below; its largest product, about 1.05e12, fits easily in 64 bits.
QString MegabytesText(std::uint64_t bytes, int langId)
{
    const std::uint64_t whole = bytes / 1048576;
    const std::uint64_t fraction = (bytes % 1048576) * 1000000 / 1048576;
    // "0000000%llu", its last six characters, then the first three of those.
    const QString padded = QStringLiteral("0000000") + QString::number(fraction);
    // The zeros in front keep small fractions right: a remainder of 52429 bytes gives 50000
    // millionths, padded and cut to "050000", then "050". Without them it would read "500".
    const QString decimals = padded.right(6).left(3);
    QString text = QString::number(whole) + QLatin1Char('.') + decimals;
    core::FormatNumberText(text, langId, QString());
    return text + QStringLiteral("  MB  ");
}

QString CountText(int count, int langId)
{
    QString text = QString::number(count < 0 ? 0u : static_cast<unsigned>(count));
    core::FormatNumberText(text, langId, QString());
    return text;
}

// The preload centre calls it on the worker that changed the counters: it only posts.
class CrssInfoDlg::Listener : public news::PreloadShower {
public:
    explicit Listener(CrssInfoDlg* dialog) : m_dialog(dialog) {}
    // The figures travel by value, since the call runs later on the dialog's thread, after this
    // one has returned. The fourth figure has no label here.
    void ShowPreloadProgress(std::int32_t total, std::int32_t waiting, std::int32_t succeeded, std::int32_t) override
    {
        // Posted events of a destroyed dialog are dropped with it.
        QMetaObject::invokeMethod(
            m_dialog, [d = m_dialog, total, waiting, succeeded] { d->showProgress(total, waiting, succeeded); },
            Qt::QueuedConnection);
    }

private:
    CrssInfoDlg* m_dialog;
};

CrssInfoDlg::CrssInfoDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CrssInfoDlg"));
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return OnMessage(m); });
    const auto value = [this] {
        auto* l = new QLabel(this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    m_path = new QLineEdit(this);
    m_path->setReadOnly(true);
    m_channels = value();
    m_news = value();
    m_watches = value();
    m_watchNews = value();
    m_waiting = value();
    m_completed = value();
    m_total = value();
    m_used = value();
    m_available = value();
    m_exit = new QPushButton(this);

    auto* pathBox = new QGroupBox(LoadText(4022), this);
    (new QVBoxLayout(pathBox))->addWidget(m_path);

    // Captions in column 0 stand only in rows 0 and 2; rows 1 and 3 carry the item counts
    // belonging to the channel and watch rows above them.
    auto* counts = new QGridLayout;
    counts->addWidget(new QLabel(LoadText(4023), this), 0, 0);
    counts->addWidget(m_channels, 0, 1);
    counts->addWidget(new QLabel(LoadText(4024), this), 0, 2);
    counts->addWidget(m_news, 1, 1);
    counts->addWidget(new QLabel(LoadText(4025), this), 1, 2);
    counts->addWidget(new QLabel(LoadText(4026), this), 2, 0);
    counts->addWidget(m_watches, 2, 1);
    counts->addWidget(new QLabel(LoadText(4027), this), 2, 2);
    counts->addWidget(m_watchNews, 3, 1);
    counts->addWidget(new QLabel(LoadText(4028), this), 3, 2);

    auto* preload = new QGroupBox(LoadText(4303), this);
    auto* preloadGrid = new QGridLayout(preload);
    // Rows appear in this order, with the total last although its caption id is the lowest. The
    // grid moves the labels from the dialog into the group box.
    const std::pair<int, QLabel*> rows[] = {{4305, m_waiting}, {4306, m_completed}, {4304, m_total}};
    int row = 0;
    for (const auto& [caption, label] : rows) {
        preloadGrid->addWidget(new QLabel(LoadText(caption), preload), row, 0);
        preloadGrid->addWidget(label, row, 1);
        preloadGrid->addWidget(new QLabel(LoadText(4307), preload), row, 2);
        ++row;
    }

    auto* disk = new QGroupBox(LoadText(4029), this);
    auto* diskGrid = new QGridLayout(disk);
    diskGrid->addWidget(new QLabel(LoadText(4030), disk), 0, 0);
    diskGrid->addWidget(m_used, 0, 1);
    diskGrid->addWidget(new QLabel(LoadText(4031), disk), 1, 0);
    diskGrid->addWidget(m_available, 1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pathBox);
    layout->addLayout(counts);
    layout->addWidget(preload);
    layout->addWidget(disk);
    layout->addLayout(buttons);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::accept);
}

CrssInfoDlg::~CrssInfoDlg()
{
    Shutdown();
}

platform::ReceiverHandle CrssInfoDlg::handle() const
{
    return m_receiver->handle();
}

int CrssInfoDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

// Both guards make a repeated call harmless, but neither is reset after Shutdown. One dialog
// object therefore serves one showing: opened again, it would keep its old numbers and not rejoin
// the centre.
void CrssInfoDlg::OnInitDialog()
{
    setWindowTitle(LoadText(4021));
    m_exit->setText(LoadText(3006));
    if (!m_filled) {
        m_filled = true;
        FillNumbers();
    }
    if (!m_listener) {
        m_listener = std::make_unique<Listener>(this);
        news::PreloadInfoCenter::GetInstance().AddListener(m_listener.get());
    }
}

// Meant to run once per dialog, which m_filled ensures through OnInitDialog. A second direct call
// would start another worker on the same m_size.
void CrssInfoDlg::FillNumbers()
{
    const int lang = core::CurrentUILanguage();
    // 1.
    m_size.total = 0;
    // Total and state are reset before the worker gets the record; state 0 is also what lets
    // progress messages reach the label.
    m_size.state = 0;
    // 2.
    const QString path = core::settings().root.GRSSPATH;
    m_path->setText(path);
    // 3. A drive whose free space can't be read shows zero.
    m_available->setText(MegabytesText(core::GetDriveFreeBytes(path), lang));
    // 4. A count the store can't deliver shows 0.
    const auto count = [](DbOperation op) {
        // Starts at -1 so that an action that succeeds without writing a count also ends up as 0
        // in CountText.
        int n = -1;
        if (CDbThread::DoDbAction(op, &n) != 1)
            return -1;
        return n;
    };
    // Watch operations fill a WatchCountRecord and not a plain int, so the two helpers can't be
    // swapped: the operation decides what the pointer must point to.
    const auto watchCount = [](DbOperation op) {
        watch::WatchCountRecord record;
        if (CDbThread::DoDbAction(op, &record) != 1)
            return -1;
        return record.result;
    };
    // With a total of 250 and 40 preloaded this gives "250 ( 40 ) ". The two counts come from
    // separate database actions, not from one snapshot.
    const auto pair = [lang](int total, int preloaded) {
        return QStringLiteral("%1 ( %2 ) ").arg(CountText(total, lang), CountText(preloaded, lang));
    };
    m_channels->setText(CountText(count(DbOperation::WM_DB_RSS_GET_TOTAL_CHANNEL_COUNTS), lang));
    m_news->setText(pair(count(DbOperation::WM_DB_RSS_GET_TOTAL_NEWS_COUNTS),
                         count(DbOperation::WM_DB_RSS_GET_PRELOAD_NEWS_COUNTS)));
    m_watches->setText(CountText(watchCount(DbOperation::WM_DB_WATCH_GET_TOTAL_CHANNEL_COUNTS), lang));
    m_watchNews->setText(pair(watchCount(DbOperation::WM_DB_WATCH_GET_TOTAL_NEWS_COUNTS),
                              watchCount(DbOperation::WM_DB_WATCH_GET_PRELOAD_NEWS_COUNTS)));
    // Stands in until the worker's first message brings a size.
    m_used->setText(MegabytesText(0, lang));
    // 5. The size worker, once the numbers are in.
    m_worker = shell::CDiskInfoThread::Create(shell::CDiskInfoThread::MODE_RSS);
    // The owner and the record must be set before Start, as the worker reports through them. If
    // Start fails the worker is dropped, so Shutdown has nothing to wait for and the used space
    // stays at zero.
    m_worker->SetOwner(handle(), &m_size);
    if (!m_worker->Start())
        m_worker.reset();
}

platform::MsgResult CrssInfoDlg::OnMessage(const platform::Message& message)
{
    switch (message.id) {
    // Progress messages may still be queued when the state has left 0; those are ignored.
    case std::uint32_t(shell::DiskInfoMessage::WM_DISKINFO_PROGRESS):
        if (m_size.state.load() == 0)
            m_used->setText(MegabytesText(m_size.total.load(), core::CurrentUILanguage()));
        return 0;
    case std::uint32_t(shell::DiskInfoMessage::WM_DISKINFO_WALK_END):
        // The end of the walk sets the label whatever the state is, so the last total replaces an
        // earlier progress figure.
        m_used->setText(MegabytesText(m_size.total.load(), core::CurrentUILanguage()));
        return 0;
    default:
        return 0;
    }
}

void CrssInfoDlg::showProgress(int total, int waiting, int completed)
{
    m_total->setText(QString::number(total));
    m_waiting->setText(QString::number(waiting));
    m_completed->setText(QString::number(completed));
}

void CrssInfoDlg::Shutdown()
{
    // Closing reaches this through done and again through the destructor; the second pass must not
    // wait for the worker again.
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Out of the centre before anything goes: the centre's lock waits for a call in progress.
    if (m_listener) {
        // RemoveListeners is not told which listener to drop, so this one has to be marked before
        // the call.
        m_listener->removed = true;
        news::PreloadInfoCenter::GetInstance().RemoveListeners(false);
    }
    if (m_worker) {
        // A state of 3 is kept as it is; any other value is replaced by the stop request.
        if (m_size.state.load() != 3)
            m_size.state = 1; // stop the walk
        // Blocks the calling thread until the worker ends or the time is up, so closing can take
        // up to 3 seconds. Detach comes after the wait, while m_size still exists.
        m_worker->WaitEnded(std::chrono::milliseconds(3000));
        m_worker->Detach();
    }
}

// QDialog sends accept, reject and the window's close button through here. Stopping first means
// the worker and listener are gone before the modal loop returns to the caller.
void CrssInfoDlg::done(int result)
{
    Shutdown();
    QDialog::done(result);
}

QString CrssInfoDlg::PathText() const { return m_path->text(); }
QString CrssInfoDlg::ChannelsText() const { return m_channels->text(); }
QString CrssInfoDlg::NewsText() const { return m_news->text(); }
QString CrssInfoDlg::WatchesText() const { return m_watches->text(); }
QString CrssInfoDlg::WatchNewsText() const { return m_watchNews->text(); }
QString CrssInfoDlg::UsedText() const { return m_used->text(); }
QString CrssInfoDlg::AvailableText() const { return m_available->text(); }
QString CrssInfoDlg::PreloadTotalText() const { return m_total->text(); }
QString CrssInfoDlg::PreloadWaitingText() const { return m_waiting->text(); }
QString CrssInfoDlg::PreloadCompletedText() const { return m_completed->text(); }

} // namespace newsviews
