// The wizard's storage pages: the data page chooses the data root (its Next creates the first
// databases), the episode page the base folder of downloaded episodes. Both show the space the
// folder already uses, summed by the folder-size worker, and the free space of its file system.
#pragma once

#include "ui/disk_info_thread.h"
#include "shell/firstrun/wizard_page.h"

#include <functional>
#include <memory>

class QLabel;

namespace platform {
class Receiver;
}

namespace shell {

class CColorEdit;
class CColorStatic;

// A byte count as megabytes with three decimals in the UI language's separators, as the value
// labels show it ("%s  MB  ").
QString WizardSizeText(std::uint64_t bytes);
// Where the data page's chooser starts for root R: R's "Zemtu2", or R itself when that is
// already its last component.
QString DataChooserStartFolder(const QString& root);
// The folder without trailing separators, and "/Zemtu_podcast".
QString AppendEpisodeFolderName(const QString& folder);
// GPODFILEPATH = AppendEpisodeFolderName(base), created with its missing levels.
void SetEpisodeFolder(const QString& base);
// The user's music folder as the base (applied with SetEpisodeFolder); answers it.
QString GetDefaultEpisodeFolder();

// The folder chooser the pages run: (owner, start folder, out folder) -> confirmed. The
// program's CGetDirDlg unless replaced (tests); an empty function restores it.
using WizardFolderChooser = std::function<bool(QWidget* owner, const QString& start, QString& folder)>;
void SetWizardFolderChooser(WizardFolderChooser chooser);

class CInstStorageDlg : public CWizardPage {
    Q_OBJECT

public:
    static constexpr int IDC_PATH_EDIT = 32952;
    static constexpr int IDC_BROWSE = 32953;
    static constexpr int IDC_USED_VALUE = 32954;
    static constexpr int IDC_FREE_VALUE = 32955;
    static constexpr int IDC_PREVIOUS = 32960;

    ~CInstStorageDlg() override;

    void RefreshSizes();
    void StopSizeWorker();
    void ShowUsedSize(std::uint64_t bytes);
    void ClickBrowse() { OnBrowse(); }

    QString GetPathText() const;
    QString GetUsedText() const;
    QString GetFreeText() const;
    bool IsWorkerFinished() const { return m_workerFinished; }
    bool HasSizeWorker() const { return m_worker != nullptr; }
    std::uint64_t GetRunningTotal() const { return m_size.total.load(); }

    // How long a closing page waits for its worker before it lets it go.
    static constexpr std::chrono::milliseconds kStopWait{3000};

protected:
    CInstStorageDlg(int mode, QWidget* parent);
    virtual void OnBrowse() = 0;
    void OnInitDialog() override;
    void BeforeEnd() override { StopSizeWorker(); }
    void LoadTexts(int contentsId, int pathId);
    void SetPathText(const QString& path);
    // The chooser with the page's filter; false when no folder was confirmed.
    bool ChooseFolder(const QString& start, QString& folder);
    // The write check of a confirmed folder; shows the warning and answers false when refused.
    bool CheckWritable(const QString& folder);

private:
    void StartSizeWorker();
    platform::MsgResult OnWorkerMessage(std::uint32_t id);

    const int m_mode;
    CAquaButton* m_contentsGroup;
    CAquaButton* m_pathGroup;
    CAquaButton* m_spaceGroup;
    CColorEdit* m_edit;
    CAquaButton* m_browse;
    QLabel* m_usedLabel;
    QLabel* m_freeLabel;
    CColorStatic* m_usedValue;
    CColorStatic* m_freeValue;
    DiskSizeRecord m_size;
    bool m_workerFinished = false;
    std::shared_ptr<CDiskInfoThread> m_worker;
    // Last, so it goes first: no report reaches a page being destroyed.
    std::unique_ptr<platform::Receiver> m_receiver;
};

class CInstall03Dlg : public CInstStorageDlg {
    Q_OBJECT

public:
    explicit CInstall03Dlg(QWidget* parent = nullptr);
    QString GetCreatedFolder() const { return m_createdFolder; }

protected:
    void OnInitDialog() override;
    void OnNext() override;
    void OnBrowse() override;

private:
    void ForgetCreatedFolder();
    QString m_createdFolder;
};

class CInstall031Dlg : public CInstStorageDlg {
    Q_OBJECT

public:
    explicit CInstall031Dlg(QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void OnNext() override;
    void OnBrowse() override;
};

} // namespace shell
