/*
 * Adds a news channel in two modal steps, which RunWizard repeats while the user goes back. Step 1
 * lets a detached thread fetch the feed at the typed address and gets it back as a message. Step 2
 * takes over that feed, asks for title and folder, and gives everything to an add-channel worker.
 * The worker stores the channel through the database thread, inserts the tree item on the UI
 * thread, reports to the dialog and then stays until the first refresh run ends. The feed moves
 * from owner to owner and returns to step 2 when the store refuses the channel.
 */
#include "newsviews/dialog_rss01.h"

#include "core/db_damage.h"
#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "news/feed_channel.h"
#include "news/news_operations.h"
#include "news/rss_channels.h"
#include "news/rss_folders.h"
#include "newsviews/dialog_rss_channels.h"
#include "newsviews/feed_failure_text.h"
#include "newsviews/news_tree_images.h"
#include "newsviews/rss_auto_updata_thread.h"
#include "newsviews/view_rss_tree.h"
#include "ui/tree_combo_box.h"
#include "newsviews/rss_tree_fill.h"
#include "ui/tree_fill.h"
#include "ui/ui_thread.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>
#include <thread>

namespace newsviews {

using core::CDbThread;
using core::DbOperation;

namespace {

// Guards both slots below. The functions that use them lock it and return copies, so a hook is run
// with the lock released.
std::mutex g_hooksMutex;

// Returns a reference to the static itself, so the caller must hold g_hooksMutex for as long as it
// uses it.
std::shared_ptr<OnlineChannelSharing>& sharingSlot()
{
    static std::shared_ptr<OnlineChannelSharing> client;
    return client;
}

FeedDetectionFetch& detectionSlot()
{
    static FeedDetectionFetch fetch;
    return fetch;
}

// Returns the fetch that was set, or the real feed parser when none is. As a copy it stays usable
// on the worker thread even if the slot is changed meanwhile.
FeedDetectionFetch detectionFetch()
{
    std::lock_guard lock(g_hooksMutex);
    if (detectionSlot())
        return detectionSlot();
    return [](const QString& url, news::FeedChannel& feed, bool allowPrompt) {
        return news::ParseFeedFromUrl(url, feed, allowPrompt);
    };
}

bool hasFeedScheme(const QString& text)
{
    const QString lower = text.toLower();
    return lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"));
}

void errorBox(const QString& text)
{
    core::dialogHost().showBox(0, LoadText(6001), text, {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
}

// A cause known from the result and its detail wins over the general text for the code. Codes
// other than -4 to -1 give an empty string.
QString detectionErrorText(int result, int detail)
{
    if (const QString cause = FeedFailureCauseText(result, detail); !cause.isEmpty())
        return cause;
    switch (result) {
    case -4: return LoadText(6519);
    case -3: return LoadText(6538);
    case -2: return LoadText(6539);
    case -1: return LoadText(6537);
    default: return QString();
    }
}

// The id goes into a property and into the object name, so 143 can be found as "static143".
QLabel* label(QWidget* parent, int controlId, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setProperty("controlId", controlId);
    l->setObjectName(QStringLiteral("static%1").arg(controlId));
    return l;
}

QPushButton* button(QWidget* parent, int controlId, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setProperty("controlId", controlId);
    b->setObjectName(QStringLiteral("button%1").arg(controlId));
    return b;
}

// The tree's root comes first, then the root above the given folder. With neither the result is
// null, which callers have to expect.
news::RSSFolders* rootOf(CViewRssTree* tree, news::RSSFolders* folder)
{
    if (tree && tree->GetNewsRoot())
        return tree->GetNewsRoot();
    return folder ? folder->GetRoot() : nullptr;
}

// Without a tree the main window is looked up by its receiver name.
platform::ReceiverHandle mainWindowOf(CViewRssTree* tree)
{
    return tree ? tree->MainWindowHandle() : platform::findReceiver(QStringLiteral("Zemtu2"));
}

// The store's new channel and its tree item, on the UI thread. Null when the store holds no
// node under the answered id.
news::RSSChannels* insertChannel(CViewRssTree* tree, news::RSSFolders* folder, int id, const QString& label)
{
    // An id of 0 or below means that the store took nothing, so neither the folder nor the tree is
    // touched.
    if (!folder || id <= 0)
        return nullptr;
    news::RSSChannels* channel = folder->LookupChannel(id);
    if (!channel)
        return nullptr;
    // The tree is optional: without one the channel is still returned, and the caller counts it as
    // added.
    if (tree)
        tree->InsertChannelItem(channel, label);
    return channel;
}

} // namespace

// Passing null removes the client, and step 1 dialogs made afterwards have their share box
// disabled. A caller that already holds the old client keeps it alive.
void SetOnlineChannelSharing(std::shared_ptr<OnlineChannelSharing> client)
{
    std::lock_guard lock(g_hooksMutex);
    sharingSlot() = std::move(client);
}

std::shared_ptr<OnlineChannelSharing> OnlineChannelSharingClient()
{
    std::lock_guard lock(g_hooksMutex);
    return sharingSlot();
}

// An empty function brings back the real feed parser.
void SetFeedDetectionFetchForTesting(FeedDetectionFetch fetch)
{
    std::lock_guard lock(g_hooksMutex);
    detectionSlot() = std::move(fetch);
}

// Takes the first of typed title, feed title and feed address that is not empty. A typed title of
// three blanks is trimmed to nothing, so with a feed title "News" the result is "News".
QString WizardChannelTitle(const QString& typed, const QString& feedTitle, const QString& feedUrl)
{
    QString title = typed.trimmed();
    if (title.isEmpty())
        title = feedTitle;
    if (title.isEmpty())
        title = feedUrl;
    return title;
}

// ---- step 1 ----

CDialogRss01::CDialogRss01(const QString& initialUrl, news::RSSFolders* folder, CViewRssTree* tree, QWidget* parent)
    : QDialog(parent ? parent : static_cast<QWidget*>(tree)), m_initialUrl(initialUrl), m_folder(folder), m_tree(tree)
{
    setObjectName(QStringLiteral("CDialogRss01"));
    // The worker thread reaches this dialog through the receiver's handle, and its messages arrive
    // in OnMessage.
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return OnMessage(m); });

    // Initialisation: captions, the share box, the trimmed address.
    setWindowTitle(LoadText(4209));
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("edit238"));
    m_address->setProperty("controlId", 238);
    m_next = button(this, 159, LoadText(3015));
    m_next->setDefault(true);
    m_cancel = button(this, 241, LoadText(3005));
    m_shareBox = new QCheckBox(LoadText(6134), this);
    m_shareBox->setObjectName(QStringLiteral("check1070"));
    m_shareBox->setProperty("controlId", 1070);
    // Nothing goes to the member service unless the user asks for it, only once a client
    // exists to send it, and only with the consent to send (without it the service would drop
    // the feed without a word, so the box says why it cannot be ticked).
    m_shareBox->setChecked(false);
    // Consent and client are read once here; a change while the dialog is open does not alter the
    // box.
    const bool consent = core::settings().general.SendUsageData != 0;
    m_shareBox->setEnabled(OnlineChannelSharingClient() != nullptr && consent);
    if (!consent)
        m_shareBox->setToolTip(LoadText(6135));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label(this, 143, LoadText(4210)));
    layout->addWidget(m_address);
    layout->addWidget(label(this, 234, LoadText(4211)));
    layout->addWidget(label(this, 239, LoadText(31423)));
    layout->addWidget(label(this, 240, LoadText(4214)));
    layout->addWidget(m_shareBox);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_next);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    resize(460, sizeHint().height());

    connect(m_next, &QPushButton::clicked, this, [this] { OnNext(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_shareBox, &QCheckBox::clicked, this, [this] { OnShareClicked(); });

    const QString trimmed = m_initialUrl.trimmed();
    if (!trimmed.isEmpty())
        m_address->setText(trimmed);
}

// The fetch thread is detached and cannot be joined. The flag sits in an object both sides share,
// so the thread can still read it after the dialog is gone and drop its result.
CDialogRss01::~CDialogRss01()
{
    if (m_detection)
        m_detection->abandoned.store(true);
}

platform::ReceiverHandle CDialogRss01::handle() const
{
    return m_receiver->handle();
}

// Runs until step 2 ends in something other than Previous. The parent falls back to the tree when
// none is given.
void CDialogRss01::RunWizard(const QString& url, news::RSSFolders* folder, CViewRssTree* tree, QWidget* parent)
{
    QString address = url;
    for (;;) {
        std::unique_ptr<news::FeedChannel> feed;
        QString detected;
        bool account = false;
        int share = 0;
        {
            // Step 1 lives in its own block, so it is destroyed before step 2 opens. Whatever step
            // 2 needs is taken out of it first.
            CDialogRss01 step1(address, folder, tree, parent);
            if (step1.exec() != QDialog::Accepted || !step1.Detected())
                return;
            feed = step1.TakeFeed();
            detected = step1.DetectedAddress();
            account = step1.AccountStored();
            share = step1.ShareFlag();
        }
        CDialogRss02 step2(detected, std::move(feed), folder, account, tree, parent ? parent : tree);
        step2.SetShareFlag(share);
        step2.exec();
        // Finish and Cancel both leave here; step 2 accepts for Previous as well as for Finish, so
        // the return value of exec could not tell them apart.
        if (step2.GetEnding() != CDialogRss02::EndedPrevious)
            return;
        // Previous: the address typed before, the share box unchecked again.
        address = step2.Step1Address();
    }
}

void CDialogRss01::OnShareClicked()
{
    m_share = m_shareBox->isChecked() ? 1 : 0;
}

bool CDialogRss01::event(QEvent* e)
{
    const bool handled = QDialog::event(e);
    // Checked at every activation, so an address copied in another window is picked up when the
    // user comes back.
    if (e->type() == QEvent::WindowActivate)
        TakeClipboardAddress(m_address);
    return handled;
}

// Fills the field from the clipboard when that text has an http or https scheme and continues what
// the field holds, ignoring case. An empty field is the start of any text and so accepts any such
// address; a different address already typed is left alone.
void CDialogRss01::TakeClipboardAddress(QLineEdit* edit)
{
    if (!edit)
        return;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    const QString clip = data->text();
    const QString current = edit->text();
    const QString lowerClip = clip.toLower();
    if (!lowerClip.startsWith(current.toLower()) || !hasFeedScheme(clip))
        return;
    QString line = clip;
    // Keeps the first line of the clipboard. With CR LF line ends the cut leaves the CR behind,
    // which trimmed then removes.
    const qsizetype feed = line.indexOf(QLatin1Char('\n'));
    if (feed >= 0)
        line.truncate(feed);
    edit->setText(line.trimmed());
    edit->selectAll();
}

void CDialogRss01::OnNext()
{
    // A set m_detection means that a fetch is running, so a second Next is ignored.
    if (m_detection)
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
        errorBox(LoadText(6537));
        return;
    }
    // 3. The worker takes the address by value; the dialog waits disabled.
    m_next->setEnabled(false);
    setEnabled(false);
    // Shared by dialog and thread because either may end first.
    auto detection = std::make_shared<Detection>();
    m_detection = detection;
    const platform::ReceiverHandle self = handle();
    FeedDetectionFetch fetch = detectionFetch();
    // The lambda captures no dialog pointer, just values and the shared state. Abandoning does not
    // interrupt a running fetch; it is looked at before the fetch and again before the result is
    // posted.
    std::thread([detection, self, address, fetch] {
        if (detection->abandoned.load())
            return;
        auto feed = std::make_shared<news::FeedChannel>();
        const std::int32_t result = fetch(address, *feed, true);
        // An abandoned detection or a dialog that is gone drops the feed here, once.
        if (!detection->abandoned.load())
            self.post(WM_FEED_DETECTION_DONE, 0, result, std::static_pointer_cast<void>(feed));
    }).detach();
}

platform::MsgResult CDialogRss01::OnMessage(const platform::Message& message)
{
    if (message.id != WM_FEED_DETECTION_DONE)
        return 0;
    // 1.
    if (!m_detection || m_detection->abandoned.load())
        return 0;
    // Marks the detection as over, so that Next works again after a failure.
    m_detection.reset();
    const int result = int(message.lParam);
    auto* feed = message.data<news::FeedChannel>();
    // 2.
    if (result < 0 || !feed) {
        // Without a feed there is no detail to read, so 0 is passed. The controls are enabled
        // again after the box, and the typed address stays for another try.
        errorBox(detectionErrorText(result, feed ? feed->fetchDetail : 0) + QLatin1Char('\n'));
        setEnabled(true);
        m_next->setEnabled(true);
        m_address->setFocus();
        return 0;
    }
    // 3. The feed moves into this dialog's own object; the message frees its empty shell.
    m_feed = std::make_unique<news::FeedChannel>();
    m_feed->TakeFrom(*feed);
    m_detectedAddress = m_address->text();
    // A result of 1 tells that a login was stored during detection; step 2 deletes it again if the
    // channel is not added.
    m_accountStored = result == 1;
    setEnabled(true);
    accept();
    return 0;
}

// Gives the feed away, so a second call returns null.
std::unique_ptr<news::FeedChannel> CDialogRss01::TakeFeed()
{
    return std::move(m_feed);
}

void CDialogRss01::reject()
{
    // Cancel, Esc and the close box alike: a running detection is abandoned.
    if (m_detection) {
        m_detection->abandoned.store(true);
        // With the pointer cleared, a done message already in the queue is ignored by OnMessage.
        m_detection.reset();
    }
    QDialog::reject();
}

// ---- step 2 ----

CDialogRss02::CDialogRss02(const QString& step1Url, std::unique_ptr<news::FeedChannel> feed, news::RSSFolders* folder,
                           bool accountStored, CViewRssTree* tree, QWidget* parent)
    : QDialog(parent), m_step1Url(step1Url), m_feed(std::move(feed)), m_folder(folder), m_accountStored(accountStored),
      m_tree(tree)
{
    setObjectName(QStringLiteral("CDialogRss02"));
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return OnMessage(m); });
    setWindowTitle(LoadText(4215));
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("edit238"));
    m_address->setReadOnly(true);
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("edit244"));
    m_picker = new shell::CTreeComboBox(this);
    m_picker->setObjectName(QStringLiteral("picker245"));
    m_finish = button(this, 159, LoadText(3002));
    m_finish->setDefault(true);
    m_cancel = button(this, 241, LoadText(3005));
    m_previous = button(this, 246, LoadText(3016));

    auto* grid = new QGridLayout;
    grid->addWidget(label(this, 143, LoadText(4216)), 0, 0);
    grid->addWidget(m_address, 0, 1);
    grid->addWidget(label(this, 234, LoadText(4217)), 1, 0);
    grid->addWidget(m_title, 1, 1);
    grid->addWidget(label(this, 235, LoadText(4218)), 2, 0);
    grid->addWidget(m_picker, 2, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_previous);
    buttons->addWidget(m_finish);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(480, sizeHint().height());

    connect(m_finish, &QPushButton::clicked, this, [this] { OnFinish(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_previous, &QPushButton::clicked, this, [this] { OnPrevious(); });

    // The address named by the feed itself wins over the one typed in step 1. Without a feed the
    // fields stay empty and Finish does nothing.
    if (m_feed) {
        m_address->setText(m_feed->feedUrl.isEmpty() ? m_step1Url : m_feed->feedUrl);
        m_title->setText(m_feed->title);
    }
    coreui::SetTreeImageList(m_picker->GetTree(), NewsTreeImages());
    // The folder the wizard was started on is preselected, or the root when there was none.
    if (news::RSSFolders* root = rootOf(m_tree, m_folder))
        coreui::FillRssFolderPicker(root, m_picker->GetTree(), m_folder ? m_folder : root);
    // Comes after the filling so that the closed picker shows the preselected folder.
    m_picker->UpdateText();
    m_title->setFocus();
    m_title->selectAll();
}

CDialogRss02::~CDialogRss02() = default;

platform::ReceiverHandle CDialogRss02::handle() const
{
    return m_receiver->handle();
}

// Anything but a folder item, or no item at all, means the root and not the folder the wizard was
// started on. The result is null when no root can be found.
news::RSSFolders* CDialogRss02::ChosenFolder() const
{
    QTreeWidgetItem* item = m_picker->GetTree()->currentItem();
    news::RSSCommon* node = coreui::RssNodeOf(item);
    if (node && node->nodeKind == news::RSS_NODE_FOLDER)
        return static_cast<news::RSSFolders*>(node);
    return rootOf(m_tree, m_folder);
}

void CDialogRss02::dropFeed()
{
    m_feed.reset();
}

// Deletes the login that detection stored, with the feed address as its tag. It needs m_feed and
// must therefore run before dropFeed. Clearing the flag makes a second call do nothing.
void CDialogRss02::DropStoredAccount()
{
    if (!m_accountStored || !m_feed)
        return;
    QString tag = m_feed->feedUrl.isEmpty() ? m_address->text() : m_feed->feedUrl;
    CDbThread::DoDbAction(DbOperation::WM_DB_RSS_AUTH_DEL_ITEM_BY_TAG, &tag);
    m_accountStored = false;
}

void CDialogRss02::OnFinish()
{
    // Without a feed there is nothing to add, and while a worker runs a second Finish would add
    // the channel twice.
    if (m_working || !m_feed)
        return;
    // 1.
    setEnabled(false);
    const QString feedUrl = m_address->text();
    const QString typed = m_title->text();
    news::RSSFolders* folder = ChosenFolder();
    // 2.
    const int running = core::AddChannelWorkers().Count() + core::RefreshThreadCount();
    // Add-channel workers and refresh threads share one limit. With MAXTHREAD at 4, three running
    // leave room for this worker, while four lead to the path below, which stores the channel
    // without fetching.
    if (running < int(core::settings().rss.MAXTHREAD)) {
        const platform::ReceiverHandle mainWindow = mainWindowOf(m_tree);
        // 2.1.
        mainWindow.post(WM_TRAY_ANIMATION_START);
        const QString title = coreui::TruncateWithEllipsis(WizardChannelTitle(typed, m_feed->title, m_feed->feedUrl.isEmpty() ? feedUrl : m_feed->feedUrl), 80);
        // 2.2. Only a box the user checked sends anything.
        if (m_share == 1) {
            if (std::shared_ptr<OnlineChannelSharing> client = OnlineChannelSharingClient())
                client->PushChannel(title, feedUrl);
        }
        // 2.3. The worker takes everything by value; the dialog waits for its done message.
        CDialogRss02Thread::Job job;
        job.feedUrl = feedUrl;
        job.title = title;
        job.siteUrl = m_feed->link;
        job.folder = folder;
        // The job takes the feed over and m_feed becomes null. m_handedFeed keeps a second
        // reference, from which OnMessage restores the feed if the store refuses.
        job.feed = std::shared_ptr<news::FeedChannel>(m_feed.release());
        m_handedFeed = job.feed;
        job.dialog = handle();
        job.mainWindow = mainWindow;
        job.tree = m_tree;
        // While this is set, Finish, Previous and Cancel return at once, so the dialog cannot end
        // before the worker's message.
        m_working = true;
        // Set in advance for the good case; OnMessage puts it back to EndedCancel when nothing was
        // stored.
        m_ending = EndedFinish;
        CDialogRss02Thread::Start(std::move(job));
        return;
    }
    // 3. A channel the store refused keeps the dialog open, to be tried again.
    errorBox(LoadText(6551));
    if (!AddChannelWithoutRefresh()) {
        setEnabled(true);
        return;
    }
    // The stored login is kept here, since the new channel stays; Previous and Cancel delete it.
    dropFeed();
    m_ending = EndedFinish;
    accept();
}

// Adds the channel from the UI thread with no worker and no first fetch. Returns false with m_feed
// untouched when the store refuses, so Finish can be tried again.
bool CDialogRss02::AddChannelWithoutRefresh()
{
    if (!m_feed)
        return false;
    news::RssAddChannelRecord record;
    record.folder = ChosenFolder();
    record.xmlUrl = m_address->text();
    record.title = WizardChannelTitle(m_title->text(), m_feed->title, record.xmlUrl);
    record.htmlUrl = m_feed->link;
    // Read before the call. If the count has risen afterwards, the database thread has already
    // told the user and no second box is shown.
    const std::uint64_t notices = core::DbNoticeCount();
    CDbThread::DoDbAction(DbOperation::WM_DB_RSS_ADD_CHANNEL_ITEM, &record);
    // The id in the record is not enough: the channel counts as added once the folder holds a node
    // under it.
    news::RSSChannels* channel = record.folder ? record.folder->LookupChannel(record.result) : nullptr;
    if (record.result <= 0 || !channel) {
        // A store file that could not be written is told by the database thread: one box.
        if (core::DbNoticeCount() == notices)
            errorBox(LoadText(30701));
        return false;
    }
    // A new channel starts with both of its counts at 0 in the label.
    if (m_tree)
        m_tree->InsertChannelItem(channel, coreui::CountsLabel(channel->title, 0, 0));
    return true;
}

void CDialogRss02::OnPrevious()
{
    if (m_working)
        return;
    // The order matters: the login's tag is read from the feed that the next line frees.
    DropStoredAccount();
    dropFeed();
    // The dialog accepts, and this value is what makes RunWizard return to step 1.
    m_ending = EndedPrevious;
    accept();
}

void CDialogRss02::reject()
{
    // While the worker reads what it was given, the dialog waits for its done message.
    if (m_working)
        return;
    // As in OnPrevious, the login goes before the feed that names it.
    DropStoredAccount();
    dropFeed();
    m_ending = EndedCancel;
    QDialog::reject();
}

// lParam 1 means stored, and the dialog closes with the ending OnFinish set. lParam 0 means
// refused: with wParam 0 the box is shown here, with wParam 1 the user has already been told.
platform::MsgResult CDialogRss02::OnMessage(const platform::Message& message)
{
    if (message.id != WM_CHANNEL_ADD_DONE)
        return 0;
    m_working = false;
    // Empties the member, so the feed lives on in this local and is freed at the end unless it is
    // restored below.
    std::shared_ptr<news::FeedChannel> handed = std::move(m_handedFeed);
    if (message.lParam != 1) {
        // Nothing was stored or inserted, and nothing is fetched. The cause is told once (by the
        // database thread when a store file could not be written), and the dialog stays open
        // with what it showed, to be tried again; the worker is done with the feed.
        if (message.wParam == 0)
            errorBox(LoadText(30701));
        m_ending = EndedCancel;
        if (handed) {
            m_feed = std::make_unique<news::FeedChannel>();
            m_feed->TakeFrom(*handed);
        }
        setEnabled(true);
        m_finish->setEnabled(true);
        m_title->setFocus();
        return 0;
    }
    accept();
    return 0;
}

// ---- the add-channel worker ----

CDialogRss02Thread::CDialogRss02Thread(Job job) : m_job(std::move(job)) {}

CDialogRss02Thread::~CDialogRss02Thread() = default;

// Registers the worker before its thread starts, so that the limit in OnFinish counts it from the
// first moment.
std::shared_ptr<CDialogRss02Thread> CDialogRss02Thread::Start(Job job)
{
    auto worker = std::make_shared<CDialogRss02Thread>(std::move(job));
    core::AddChannelWorkers().Add(worker);
    // The lambda holds the worker, which keeps it alive until the thread ends even after it has
    // left the list.
    std::thread([worker] {
        worker->AddChannel();
        const platform::ReceiverHandle mainWindow = worker->m_job.mainWindow;
        worker->m_finished.store(true);
        core::AddChannelWorkers().Remove(worker.get());
        // Pairs with the start message from OnFinish. It is posted after AddChannel returns,
        // whether or not the channel was stored.
        mainWindow.post(WM_TRAY_ANIMATION_STOP);
    }).detach();
    return worker;
}

// Returns the new channel's id, or -1 when it was not added. The dialog is told before the first
// fetch ends, so it does not stay open for it.
int CDialogRss02Thread::AddChannel()
{
    // 1. The store first; the tree follows on the UI thread, only for a node the store holds.
    news::RssAddChannelRecord record;
    record.folder = m_job.folder;
    record.title = m_job.title;
    record.xmlUrl = m_job.feedUrl;
    record.htmlUrl = m_job.siteUrl;
    const std::uint64_t notices = core::DbNoticeCount();
    // A failed action overrides whatever id the record holds, so that insertChannel refuses it.
    if (CDbThread::DoDbAction(DbOperation::WM_DB_RSS_ADD_CHANNEL_ITEM, &record) != 1)
        record.result = -1;
    const bool faultTold = core::DbNoticeCount() != notices;
    news::RSSChannels* channel = nullptr;
    std::shared_ptr<CRssAutoUpdataThread> run;
    const QString label = coreui::CountsLabel(m_job.title, 0, 0);
    // A stop asked for by now skips the first fetch, but the channel is still inserted, because
    // the store already has it.
    const bool stopNow = StopRequested();
    // The lambda works on locals by reference, and channel and run are read right after it, so the
    // call has to finish before the next line.
    coreui::runOnUiThread([&] {
        channel = insertChannel(m_job.tree.data(), m_job.folder, record.result, label);
        if (!channel || stopNow || !m_job.tree)
            return;
        // The first fetch is the refresh's own run for one channel, over the feed in hand.
        CRssAutoUpdataThread::Setup setup = m_job.tree->MakeRefreshSetup(REFRESH_MODE_CHANNEL);
        setup.channelId = channel->id;
        setup.channelUrl = channel->xmlUrl;
        // Replaces the download with the feed that detection already fetched, so the address is
        // not read twice. TakeFrom moves the content out, so this serves one fetch.
        setup.fetch = [feed = m_job.feed](const QString&, news::FeedChannel& target, bool,
                                           const std::shared_ptr<core::CancelToken>&) {
            target.TakeFrom(*feed);
            return std::int32_t(0);
        };
        run = CRssAutoUpdataThread::Start(std::move(setup));
    });
    // Gives up the worker's own reference; the fetch set up above holds its own.
    m_job.feed.reset();
    // 2.
    m_job.dialog.post(WM_CHANNEL_ADD_DONE, !channel && faultTold ? 1 : 0, channel ? 1 : 0);
    if (!channel)
        return -1;
    m_channelId.store(channel->id);
    // The worker ends with its fetch; a stop asked of it stops the fetch.
    while (run && !run->IsFinished()) {
        // Wakes at least every 50 ms to see whether the run has finished. Without a run the loop
        // is skipped.
        if (WaitForStop(std::chrono::milliseconds(50))) {
            core::StopRefreshThread(run.get());
            // The wait is limited to a number of rounds, so the worker gives up waiting on a run
            // that does not end in time.
            core::WaitRefreshThreadRemoved(run.get(), core::kAddChannelStopRounds, core::kStopRoundInterval);
            break;
        }
    }
    // A feed longer than the channel keeps was cut by the first fetch: the user is told so.
    if (run && run->IsFinished() && !StopRequested()) {
        // Queued, so the worker ends without waiting for the box. The id is passed and looked up
        // again, because the channel may have been deleted before this runs.
        QMetaObject::invokeMethod(
            qApp,
            [tree = m_job.tree, id = m_channelId.load()] {
                news::RSSFolders* root = tree ? tree->GetNewsRoot() : nullptr;
                const news::RSSChannels* channel = root ? root->FindChannel(id) : nullptr;
                // A feed of 120 items in a channel that holds 100 brings the box; equal numbers do
                // not.
                if (!channel || channel->lastFeedItems.load() <= channel->totalCount.load())
                    return;
                core::dialogHost().showBox(0, LoadText(4209), FeedLengthText(channel),
                                           {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
            },
            Qt::QueuedConnection);
    }
    return m_channelId.load();
}

} // namespace newsviews
