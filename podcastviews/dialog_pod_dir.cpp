/*
 * Builds a dialog with two folder boxes and three counters, and keeps the used sizes current while
 * two workers walk the folders. The constructor lays out the widgets and ends with OnInitDialog,
 * which fills in the texts and starts the workers. A worker gets its folder's size record to fill
 * and reports by message; OnMessage picks the folder from the message id and reads the total out
 * of that record. Shutdown, reached from done and from the destructor, stops and detaches the
 * workers, since both the records and the receiver belong to the dialog.
 */
#include "podcastviews/dialog_pod_dir.h"

#include "core/language_manager.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "newsviews/rss_info_dlg.h"
#include "platform/desktop.h"
#include "platform/paths.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace podcastviews {

using shell::CDiskInfoThread;
using shell::DiskInfoMessage;

CDialogPodDir::CDialogPodDir(podcast::PodManagerPtr manager, QWidget* parent)
    : QDialog(parent), m_manager(std::move(manager))
{
    setObjectName(QStringLiteral("CDialogPodDir"));
    setWindowTitle(LoadText(32503));
    // Must exist before OnInitDialog runs at the end of the constructor, because the workers are
    // given its handle.
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return OnMessage(m); });
    const auto value = [this] {
        auto* l = new QLabel(this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setMinimumWidth(120);
        return l;
    };
    auto* layout = new QVBoxLayout(this);
    // Index 0 is the podcast store and index 1 the episode folder. OnInitDialog's paths and modes
    // and OnMessage's index keep the same order, so a change here has to be made there too.
    const int captions[2] = {4022, 4143};
    for (int i = 0; i < 2; ++i) {
        Folder& f = m_folders[i];
        f.path = new QLineEdit(this);
        f.path->setReadOnly(true);
        f.path->setMinimumWidth(380);
        f.used = value();
        f.available = value();
        auto* box = new QGroupBox(LoadText(captions[i]), this);
        auto* grid = new QGridLayout(box);
        grid->addWidget(f.path, 0, 0, 1, 2);
        grid->addWidget(new QLabel(LoadText(4030), box), 1, 0);
        grid->addWidget(f.used, 1, 1);
        grid->addWidget(new QLabel(LoadText(4031), box), 2, 0);
        grid->addWidget(f.available, 2, 1);
        layout->addWidget(box);
    }
    m_channels = value();
    m_items = value();
    m_files = value();
    auto* counts = new QGridLayout;
    counts->addWidget(new QLabel(LoadText(32504), this), 0, 0);
    counts->addWidget(m_channels, 0, 1);
    counts->addWidget(new QLabel(LoadText(4024), this), 0, 2);
    counts->addWidget(m_items, 1, 1);
    counts->addWidget(new QLabel(LoadText(32505), this), 1, 2);
    counts->addWidget(new QLabel(LoadText(32506), this), 2, 0);
    counts->addWidget(m_files, 2, 1);
    counts->addWidget(new QLabel(LoadText(32507), this), 2, 2);
    layout->addLayout(counts);
    auto* open = new QPushButton(LoadText(32508), this);
    open->setObjectName(QStringLiteral("1141"));
    // Keeps Enter from opening the folder when this button has the focus; the exit button stays
    // the default.
    open->setAutoDefault(false);
    auto* exit = new QPushButton(LoadText(3006), this);
    exit->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(open);
    buttons->addStretch(1);
    buttons->addWidget(exit);
    layout->addLayout(buttons);
    connect(open, &QPushButton::clicked, this, &CDialogPodDir::OnOpenDirectory);
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    OnInitDialog();
}

// Covers a dialog destroyed without done having run; after done the call returns at once.
CDialogPodDir::~CDialogPodDir()
{
    Shutdown();
}

platform::ReceiverHandle CDialogPodDir::handle() const
{
    return m_receiver->handle();
}

void CDialogPodDir::OnInitDialog()
{
    // The constructor has already made this call, so a later one must not replace workers that are
    // still walking.
    if (m_started)
        return;
    m_started = true;
    const int lang = core::CurrentUILanguage();
    const core::RootSettings& root = core::settings().root;
    const QString paths[2] = {root.GPODPATH, root.GPODFILEPATH};
    const int modes[2] = {CDiskInfoThread::MODE_PODCAST, CDiskInfoThread::MODE_PODCAST_FILES};
    for (int i = 0; i < 2; ++i) {
        Folder& f = m_folders[i];
        f.path->setText(platform::fromStoredPath(paths[i]));
        // Free space is read once, here; the used size shows zero until the first report arrives.
        f.available->setText(newsviews::MegabytesText(core::GetDriveFreeBytes(platform::fromStoredPath(paths[i])), lang));
        f.used->setText(newsviews::MegabytesText(0, lang));
    }
    // Takes the getter as a member pointer so that one lambda serves all three counters; without a
    // manager they show 0.
    const auto count = [this, lang](int (podcast::CPodTreeManager::*get)()) {
        return newsviews::CountText(m_manager ? ((*m_manager).*get)() : 0, lang);
    };
    m_channels->setText(count(&podcast::CPodTreeManager::GetChannelCounts));
    m_items->setText(count(&podcast::CPodTreeManager::GetItemCounts));
    m_files->setText(count(&podcast::CPodTreeManager::GetDownloadCounts));
    for (int i = 0; i < 2; ++i) {
        Folder& f = m_folders[i];
        f.worker = CDiskInfoThread::Create(modes[i]);
        // The owner is set before Start so that the first report already has a target. The
        // record's address stays valid as long as the dialog, since the folders are a plain array
        // member.
        f.worker->SetOwner(handle(), &f.size);
        // A worker that did not start is dropped, and Shutdown then has nothing to wait for.
        if (!f.worker->Start())
            f.worker.reset();
    }
}

// The message is only a signal: the number comes from the atomic total at the time of handling, so
// a late report shows the newest sum. Progress and end are handled alike; WM_DISKINFO_PROGRESS2,
// for example, gives index 1 and updates the episode folder.
platform::MsgResult CDialogPodDir::OnMessage(const platform::Message& message)
{
    int index = -1;
    switch (message.id) {
    case std::uint32_t(DiskInfoMessage::WM_DISKINFO_WALK_END):
    case std::uint32_t(DiskInfoMessage::WM_DISKINFO_PROGRESS): index = 0; break;
    case std::uint32_t(DiskInfoMessage::WM_DISKINFO_WALK_END2):
    case std::uint32_t(DiskInfoMessage::WM_DISKINFO_PROGRESS2): index = 1; break;
    default: return 0;
    }
    if (!m_shutDown)
        m_folders[index].used->setText(
            newsviews::MegabytesText(m_folders[index].size.total.load(), core::CurrentUILanguage()));
    return 0;
}

void CDialogPodDir::OnOpenDirectory()
{
    // A folder the desktop cannot open is not reported.
    platform::desktop::openLocalFile(platform::fromStoredPath(core::settings().root.GPODFILEPATH));
}

// The flag is set first, which makes repeated calls harmless and silences OnMessage. With 3000 ms
// for each of two workers, closing can take about 6 s at worst.
void CDialogPodDir::Shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // A record whose state is already 3 keeps it.
    for (Folder& f : m_folders)
        if (f.worker && f.size.state.load() != 3)
            f.size.state = 1; // stop both walks first, then wait for each
    for (Folder& f : m_folders) {
        if (!f.worker)
            continue;
        f.worker->WaitEnded(std::chrono::milliseconds(3000));
        // Done whether or not the wait ran out, so a slow walk does not hold the dialog open.
        f.worker->Detach();
    }
}

// Qt's accept and reject both end here, so the workers are dealt with before the dialog closes
// with its result.
void CDialogPodDir::done(int result)
{
    Shutdown();
    QDialog::done(result);
}

QString CDialogPodDir::ChannelsText() const { return m_channels->text(); }
QString CDialogPodDir::ItemsText() const { return m_items->text(); }
QString CDialogPodDir::FilesText() const { return m_files->text(); }

} // namespace podcastviews
