// The wizard's last page: the default channel lists to subscribe (one per language or region),
// then the import of the chosen lists and of the default keyword watches, and the mark that
// the first run is complete.
#pragma once

#include "newsviews/default_channel_lists.h"
#include "shell/firstrun/wizard_page.h"

#include <QList>
#include <QMap>

#include <functional>
#include <memory>

class QListWidget;

namespace news {
class RSSFolders;
}

namespace shell {

// The default podcast lists' online query; none installed until the online client exists.
void SetDefaultPodcastQuery(DefaultChannelQuery query);

class CInstChannelsDlg : public CWizardPage {
    Q_OBJECT

public:
    static constexpr int IDC_AVAILABLE = 1061;
    static constexpr int IDC_CHOSEN = 1062;
    static constexpr int IDC_ADD = 1063;
    static constexpr int IDC_REMOVE = 1064;

    explicit CInstChannelsDlg(QWidget* parent = nullptr);
    ~CInstChannelsDlg() override;

    // Default mode: the user locale's default list, the lists of the page ignored.
    void SetDefaultMode(bool on) { m_defaultMode = on; }
    bool IsDefaultMode() const { return m_defaultMode; }

    void FillLists();
    // What an entry of the lists brings: its own list and how many channels, or the US English
    // list that stands in for it (only two lists ship); the tooltip says when that one comes.
    static QString EntryText(int listId);
    static QString EntryToolTip(int listId);
    void OnAdd();
    void OnRemove();
    // The whole import; GESEARCHFIRST and FIRSTRUN cleared and every setting saved at the end.
    void ApplyChannels();
    // The list ids to import, in order.
    QList<int> ChosenListIds() const;

    int ImportOnlineRssLists();
    void ImportLocalRssLists();
    // The lists of `ids` that have a usable file; when none has, the US English list, and the
    // user is told (none at all when that file is missing too).
    QList<int> ListsWithFiles(const QList<int>& ids);
    // False when the import must stop (a message was shown).
    bool ImportRssListFile(const QString& path, news::RSSFolders* root);
    void RecheckStoresAfterImport();
    // The default keyword watches of "config/Watch_Default.xml"; answers how many were added.
    int AddDefaultWatches();

    QListWidget* GetAvailableList() const { return m_available; }
    QListWidget* GetChosenList() const { return m_chosen; }
    void LoadTexts();

protected:
    void OnInitDialog() override;
    void OnNext() override;

private:
    std::unique_ptr<news::RSSFolders> MakeTemporaryRoot();
    static void ReleaseTemporaryRoot(std::unique_ptr<news::RSSFolders>& root);
    void ShowLostMessage();
    void ShowCorruptedMessage();

    CAquaButton* m_group;
    QListWidget* m_available;
    QListWidget* m_chosen;
    CAquaButton* m_add;
    CAquaButton* m_remove;
    bool m_defaultMode = false;
    int m_defaultLocale = 1033;
};

} // namespace shell
