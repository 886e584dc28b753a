// The first-run wizard's frame: the welcome screen with the choice between the Default set-up,
// which applies every default without another page, and the Custom path through the pages.
#pragma once

#include "shell/firstrun/wizard_page.h"

#include <QImage>

namespace shell {

class CInstall01Dlg : public CWizardPage {
    Q_OBJECT

public:
    static constexpr int IDC_RADIO_DEFAULT = 1243;
    static constexpr int IDC_RADIO_CUSTOM = 1244;

    explicit CInstall01Dlg(QWidget* parent = nullptr);

    // The Default path: defaults of the language page, the first databases under GGLOBALPATH,
    // the episode folder, the default lists and watches; then the frame ends with IDOK.
    void RunDefaultSetup();
    // Loads the translation of `langId` when the manager has one and saves the UI language of
    // its locale row; nothing without a language manager.
    void SetUILanguage(int langId);
    void LoadTexts();

    // "v " and the program's formatted product version; empty without a version.
    static QString VersionText(const QString& productVersion);
    QString GetVersionText() const { return m_versionText; }

    CAquaButton* GetDefaultRadio() const { return m_defaultRadio; }
    CAquaButton* GetCustomRadio() const { return m_customRadio; }
    CAquaButton* GetNextButton() const { return m_next; }
    CAquaButton* GetCancelButton() const { return m_cancel; }

protected:
    void OnInitDialog() override;
    void OnNext() override;
    void paintEvent(QPaintEvent* event) override;

private:
    CAquaButton* m_defaultRadio;
    CAquaButton* m_customRadio;
    QString m_versionText;
    QImage m_header;
};

// What the language page, the frame and the channels page share for the UI language.
void ApplyWizardUILanguage(core::CLanguageManger* manager, int langId);

} // namespace shell
