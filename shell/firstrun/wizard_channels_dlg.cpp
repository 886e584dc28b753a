/*
 * Offers the default channel lists in two columns and imports the chosen ones into the news and
 * podcast stores. ApplyChannels does the work, either from OnNext or called directly in default
 * mode, when the ids come from the locale and not from the columns. News and podcasts each try an
 * online query first and turn to local lists when its result is 1 to 5. News imports share a
 * temporary root folder, released before the stores are checked again. The default watches follow,
 * and saving the settings comes last.
 */
#include "shell/firstrun/wizard_channels_dlg.h"

#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/db_status.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "news/opml_import.h"
#include "news/rss_folders.h"
#include "platform/paths.h"
#include "podcast/podcasts/pod_store_checks.h"
#include "setupkit/kavano.h"
#include "watch/watch_db.h"
#include "watch/watch_default_keyword.h"

#include <QFile>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <algorithm>

namespace shell {

namespace {

QListWidget* makeList(QWidget* parent, const QString& name)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    // Several rows can be selected at once; OnAdd and OnRemove both handle the whole selection.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setStyleSheet(QStringLiteral("QListWidget { background: rgb(245, 248, 255); color: black; }"));
    list->setMinimumSize(180, 160);
    return list;
}

// The row before which `text` goes so that the list stays in code-unit order.
int sortedRow(const QListWidget* list, const QString& text)
{
    // With rows "A" and "C", the text "B" gets row 1, since "C" is the first row greater than it.
    // An equal text goes behind the one already there, and an empty list gives 0.
    for (int i = 0; i < list->count(); ++i) {
        if (QString::compare(list->item(i)->text(), text, Qt::CaseSensitive) > 0)
            return i;
    }
    return list->count();
}

// Ignores case and needs only the beginning to match: a row "News US" holds "news". OnAdd uses it
// to leave out entries that are already chosen.
bool listHoldsPrefix(const QListWidget* list, const QString& text)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text().startsWith(text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The channels of a list file: its outlines with a feed address; 0 when the file is not usable.
int countListChannels(const QString& path)
{
    if (!IsDefaultListFileUsable(path))
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QXmlStreamReader xml(&file);
    int channels = 0;
    while (!xml.atEnd()) {
        // Outlines without an address, such as plain folders, are not counted.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("outline")
            && !xml.attributes().value(QLatin1String("xmlUrl")).isEmpty())
            ++channels;
    }
    // A parse error discards the count: a file that breaks off after twelve feeds gives 0, the
    // same as an unusable one.
    return xml.hasError() ? 0 : channels;
}

// The importers go on only while this word is 0 or 1.
int rssStatus()
{
    return core::DbStatusWord(core::DbFile::Rss).load();
}

} // namespace

// The podcast lists: the query hook and the import of the chosen lists, beside the news lists.
static DefaultChannelQuery& podcastQuerySlot()
{
    // Made on first use, so a query may be set at any time, even while other static objects are
    // still being built.
    static DefaultChannelQuery query;
    return query;
}

void SetDefaultPodcastQuery(DefaultChannelQuery query)
{
    podcastQuerySlot() = std::move(query);
}

static void importPodcastLists(const QList<int>& ids, bool networkUp, bool defaultMode, const std::function<void()>& corrupted)
{
    // An emptied choice asks the service nothing.
    const int online = networkUp && !ids.isEmpty()
                           ? podcast::ImportOnlinePodcastLists(ids, defaultMode, podcastQuerySlot(), corrupted)
                           : 5;
    // The 5 set above for a missing network or an empty choice falls in this range too, so those
    // cases go straight to the local import. A result of 0 skips it.
    if (online >= 1 && online <= 5)
        podcast::ImportLocalPodcastLists(ids, corrupted);
}

CInstChannelsDlg::CInstChannelsDlg(QWidget* parent) : CWizardPage(parent)
{
    setObjectName(QStringLiteral("CInstChannelsDlg"));
    m_group = new CAquaButton(QString(), this, CAquaButton::Kind::GroupBox);
    m_group->setObjectName(QStringLiteral("channelsGroup"));
    m_group->SetWhiteText(true);
    m_available = makeList(m_group, QStringLiteral("availableLists"));
    m_chosen = makeList(m_group, QStringLiteral("chosenLists"));
    m_add = MakeButton(QStringLiteral("addButton"));
    m_remove = MakeButton(QStringLiteral("removeButton"));
    m_add->setParent(m_group);
    m_remove->setParent(m_group);
    m_add->setText(QStringLiteral("-->"));
    m_remove->setText(QStringLiteral("<--"));
    MakeNavigationButtons();

    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    middle->addWidget(m_add);
    middle->addWidget(m_remove);
    middle->addStretch(1);
    auto* lists = new QHBoxLayout;
    // The top margin leaves room for the group's title: a font 14 pixels high gives 20.
    lists->setContentsMargins(10, m_group->fontMetrics().height() + 6, 10, 8);
    lists->addWidget(m_available, 1);
    lists->addLayout(middle);
    lists->addWidget(m_chosen, 1);
    m_group->setLayout(lists);
    // A group box drawn by a button must grow with its lists, which a button does not do; at
    // their least size, since their preferred one is wider than the page's fixed width.
    m_group->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_group->setMinimumSize(lists->minimumSize());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 10, 10);
    layout->addWidget(m_group, 1);
    AddNavigationRow(layout);

    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { OnRemove(); });
}

CInstChannelsDlg::~CInstChannelsDlg() = default;

void CInstChannelsDlg::LoadTexts()
{
    setWindowTitle(LoadText(4079));
    m_group->setText(LoadText(4444));
    LoadNavigationTexts();
}

void CInstChannelsDlg::OnInitDialog()
{
    FaceNavigation(QColor(121, 119, 120));
    Face(m_add, QColor(51, 50, 51));
    Face(m_remove, QColor(73, 72, 72));
    Face(m_group, QColor(73, 72, 72));
    LoadTexts();
    if (!GetLanguageManager())
        return;
    // Has to be set before FillLists, which derives the preselected list from it. Without a
    // language manager both columns stay empty.
    m_defaultLocale = DefaultListLocale();
    FillLists();
}

void CInstChannelsDlg::FillLists()
{
    m_available->clear();
    m_chosen->clear();
    const int defaultId = Kavano_getDefaultChannelID(m_defaultLocale);
    const QList<int>* ids = Kavano_getLanguageList(0);
    if (!ids)
        return;
    // The ids end at -1 or at the end of the list, whichever comes first.
    for (int id : *ids) {
        if (id == -1)
            break;
        const QString name = EntryText(id);
        const QString tip = EntryToolTip(id);
        // The default list goes into both columns. It must stay in the available one as well,
        // because only those items carry the id that ChosenListIds looks up.
        if (id == defaultId) {
            m_chosen->addItem(name);
            m_chosen->item(m_chosen->count() - 1)->setToolTip(tip);
        }
        auto* item = new QListWidgetItem(name);
        item->setData(Qt::UserRole, id);
        item->setToolTip(tip);
        m_available->insertItem(sortedRow(m_available, name), item);
    }
}

// A list with 12 feeds of its own shows its name and text 31400 with 12. Otherwise the count of
// the fallback list is shown with 31401, or 31402 when that has none either. The result is also
// the key that ties a chosen row to its available one, so both columns must hold it unchanged.
QString CInstChannelsDlg::EntryText(int listId)
{
    // The name, and below it what the entry brings: the lists are too narrow for one line.
    const QString name = DefaultListDisplayName(listId);
    const int own = countListChannels(GetDefaultRssListPath(listId));
    if (own > 0)
        return name + u'\n' + LoadText(31400).arg(QString::number(own));
    const int fallback = countListChannels(GetDefaultRssListPath(FallbackDefaultListId()));
    if (fallback > 0)
        return name + u'\n' + LoadText(31401).arg(QString::number(fallback));
    return name + u'\n' + LoadText(31402);
}

// Empty when the list has channels of its own; otherwise the tip names the fallback list.
QString CInstChannelsDlg::EntryToolTip(int listId)
{
    if (countListChannels(GetDefaultRssListPath(listId)) > 0)
        return QString();
    return LoadText(31403).arg(DefaultListDisplayName(FallbackDefaultListId()));
}

void CInstChannelsDlg::OnAdd()
{
    // New entries go to the top of the chosen column in the order of the available one: with X
    // chosen, adding B and D gives B, D, X. The available rows stay where they are.
    int position = 0;
    for (int i = 0; i < m_available->count(); ++i) {
        QListWidgetItem* item = m_available->item(i);
        if (!item->isSelected() || listHoldsPrefix(m_chosen, item->text()))
            continue;
        m_chosen->insertItem(position, item->text());
        m_chosen->item(position++)->setToolTip(item->toolTip());
    }
}

void CInstChannelsDlg::OnRemove()
{
    // The texts are collected first, because taking a row out shifts the ones below it and would
    // upset a single pass by index.
    QStringList texts;
    for (int i = 0; i < m_chosen->count(); ++i) {
        if (m_chosen->item(i)->isSelected())
            texts << m_chosen->item(i)->text();
    }
    for (const QString& text : texts) {
        for (int i = 0; i < m_chosen->count(); ++i) {
            if (m_chosen->item(i)->text().startsWith(text, Qt::CaseInsensitive)) {
                // takeItem hands the item over to the caller, so it must be deleted here. The
                // break then limits each collected text to one removed row.
                delete m_chosen->takeItem(i);
                break;
            }
        }
    }
}

QList<int> CInstChannelsDlg::ChosenListIds() const
{
    // In default mode the page may never have been opened, so the columns cannot be relied on. The
    // locale must be set by then, which ApplyChannels does as its first step.
    if (m_defaultMode)
        return {Kavano_getDefaultChannelID(m_defaultLocale)};
    QList<int> ids;
    for (int i = 0; i < m_chosen->count(); ++i) {
        const QString text = m_chosen->item(i)->text();
        for (int j = 0; j < m_available->count(); ++j) {
            // Chosen rows carry no id, so it is found through the identical text in the available
            // column. A row without a match adds nothing, and the break keeps one row from giving
            // two ids.
            if (m_available->item(j)->text() == text) {
                ids << m_available->item(j)->data(Qt::UserRole).toInt();
                break;
            }
        }
    }
    return ids;
}

void CInstChannelsDlg::OnNext()
{
    ApplyChannels();
    EndWithOk();
}

void CInstChannelsDlg::ApplyChannels()
{
    // 1.
    m_defaultLocale = DefaultListLocale();
    // 2. to 4.
    const bool networkUp = core::IsNetworkUp() || core::IsNetworkUp();
    // The network is asked a second time only when the first answer is no. An online result of 5
    // means that nothing was asked or answered, and the local files take over; 0 means the online
    // import has run, and they are left alone.
    if (networkUp) {
        const int online = ImportOnlineRssLists();
        if (online >= 1 && online <= 5)
            ImportLocalRssLists();
    } else {
        ImportLocalRssLists();
    }
    // The podcast import reports damaged lists through the same message box as the news import.
    importPodcastLists(ChosenListIds(), networkUp, m_defaultMode, [this] { ShowCorruptedMessage(); });
    // 5.
    AddDefaultWatches();
    // 6.
    core::settings().root.GESEARCHFIRST = 0;
    // Both values are set before SaveAll, so that the save below includes them.
    core::settings().podcast.FIRSTRUN = 0;
    core::GetConfigDataManager()->SaveAll();
}

std::unique_ptr<news::RSSFolders> CInstChannelsDlg::MakeTemporaryRoot()
{
    // Folder id 1 is the root row of a new news store.
    auto root = std::make_unique<news::RSSFolders>(true);
    root->id = 1;
    return root;
}

// Takes the pointer by reference and leaves it null, so a second call does nothing.
void CInstChannelsDlg::ReleaseTemporaryRoot(std::unique_ptr<news::RSSFolders>& root)
{
    if (!root)
        return;
    // The main window loads the tree from the store later; nothing cached is deleted here.
    root->DeleteChildren(false);
    root.reset();
}

void CInstChannelsDlg::ShowLostMessage()
{
    core::dialogHost().showBox(0, LoadText(6001), QStringLiteral("%1\n%2\n").arg(LoadText(6503), LoadText(6504)));
}

void CInstChannelsDlg::ShowCorruptedMessage()
{
    core::dialogHost().showBox(0, LoadText(6001), QStringLiteral("%1\n%2\n").arg(LoadText(6501), LoadText(6502)));
}

// The result tells the caller's loop whether to go on. An unusable file counts as true and is
// passed over silently; a bad store status or a failed import shows its message and returns false,
// which ends the loop.
bool CInstChannelsDlg::ImportRssListFile(const QString& path, news::RSSFolders* root)
{
    const int status = rssStatus();
    if (status != 0 && status != 1) {
        ShowLostMessage();
        return false;
    }
    if (!IsDefaultListFileUsable(path))
        return true;
    news::RSSFolders* imported = nullptr;
    if (!news::ImportRssOpmlText(path, root, true, &imported)) {
        ShowCorruptedMessage();
        return false;
    }
    return true;
}

void CInstChannelsDlg::ImportLocalRssLists()
{
    auto root = MakeTemporaryRoot();
    core::CheckRssDb();
    // All files are imported under the one root. The first false ends the loop, but what was
    // imported before it is kept, and the release and the rechecks below still run.
    for (int id : ListsWithFiles(ChosenListIds())) {
        if (!ImportRssListFile(GetDefaultRssListPath(id), root.get()))
            break;
    }
    ReleaseTemporaryRoot(root);
    RecheckStoresAfterImport();
}

QList<int> CInstChannelsDlg::ListsWithFiles(const QList<int>& ids)
{
    QList<int> usable;
    for (int id : ids) {
        if (IsDefaultListFileUsable(GetDefaultRssListPath(id)))
            usable << id;
    }
    // One usable file is enough to do without the fallback: of two ids with one file, only that
    // one is returned and the other is dropped without a message. An empty choice stays empty, so
    // a user who removed every list is not given one.
    if (!usable.isEmpty() || ids.isEmpty())
        return usable;
    // Only a few lists ship: rather than subscribing nothing, the US English one, said so.
    const int fallback = FallbackDefaultListId();
    // Without a usable fallback file the result is empty, and no message announces a list that
    // would not come.
    if (!IsDefaultListFileUsable(GetDefaultRssListPath(fallback)))
        return usable;
    core::dialogHost().showBox(0, LoadText(6016), LoadText(30700).arg(DefaultListDisplayName(fallback)));
    return {fallback};
}

// Returns 5 when no locale was asked for or no answer came, which sends ApplyChannels to the local
// files, and 0 once the answers have been gone through, even if an error stopped them.
int CInstChannelsDlg::ImportOnlineRssLists()
{
    // 1.
    const QList<int> chosen = ChosenListIds();
    QList<int> locales;
    for (int id : chosen)
        locales << Kavano_getLCID(id);
    // With the choice emptied there is nothing to ask for, and no request goes out.
    if (locales.isEmpty())
        return 5;
    // 2.
    auto root = MakeTemporaryRoot();
    const DefaultChannelQuery& query = GetDefaultChannelQuery();
    // An unset query counts as one without answers. The answers map a locale to the path of a list
    // file.
    const QMap<int, QString> answers = query ? query(locales) : QMap<int, QString>();
    if (answers.isEmpty()) {
        ReleaseTemporaryRoot(root);
        return 5;
    }
    // 3. Ascending locale order (the map's).
    core::CheckRssDb();
    bool stopped = false;
    for (auto it = answers.constBegin(); it != answers.constEnd() && !stopped; ++it) {
        const int status = rssStatus();
        // The status is read anew for each answer; a bad one skips that answer without a message,
        // while an unusable or damaged file ends the loop.
        if (status != 0 && status != 1)
            continue;
        if (!IsDefaultListFileUsable(it.value())) {
            ShowLostMessage();
            stopped = true;
        } else {
            news::RSSFolders* imported = nullptr;
            if (!news::ImportRssOpmlText(it.value(), root.get(), true, &imported)) {
                ShowCorruptedMessage();
                stopped = true;
            }
        }
    }
    // 4.
    if (!stopped && answers.size() < locales.size() && !m_defaultMode) {
        // Local files fill the gaps: with three locales asked and two answered, only the list of
        // the third is imported here. A file that is not usable does not stop the others.
        for (int id : chosen) {
            if (answers.contains(Kavano_getLCID(id)))
                continue;
            if (!ImportRssListFile(GetDefaultRssListPath(id), root.get()))
                break;
        }
    }
    // 5.
    ReleaseTemporaryRoot(root);
    RecheckStoresAfterImport();
    // Also 0 after a stop, so that ApplyChannels does not run the local import on top of lists
    // already brought in.
    return 0;
}

void CInstChannelsDlg::RecheckStoresAfterImport()
{
    core::CheckWatchDb();
    core::CheckRssDb();
    core::CheckRptDb();
}

int CInstChannelsDlg::AddDefaultWatches()
{
    const QString path = platform::joinPath(platform::programDataFolder(), QStringLiteral("config/Watch_Default.xml"));
    watch::WatchDefaultKeyword document;
    if (document.Load(path) != 0)
        return 0; // a missing or malformed file adds nothing and shows nothing
    int added = 0;
    for (const watch::watch_item_keyword& item : document.items()) {
        // Only a result of 1 counts as added; any other leaves the count alone and the loop goes
        // on with the next item.
        if (watch::WatchDB::AddWatchWithKeywords(item.keywords()) == 1)
            ++added;
    }
    return added;
}

} // namespace shell
