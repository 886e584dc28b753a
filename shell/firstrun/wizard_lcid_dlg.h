// The wizard's language page: applies the defaults that follow from the user's locale (search
// country and language, a first UI language) and lets the user pick the UI language among the
// translations present.
#pragma once

#include "shell/firstrun/wizard_page.h"

class QComboBox;
class QLabel;

namespace shell {

class CInstLcidDlg : public CWizardPage {
    Q_OBJECT

public:
    explicit CInstLcidDlg(QWidget* parent = nullptr);

    // The search settings of the user's locale and its UI language (1033 when the locale has
    // no default lists); answers the UI language applied.
    int ApplyLocaleDefaults();
    void SetUILanguage(int langId);
    void LoadTexts();

    QComboBox* GetLanguageList() const { return m_list; }
    int GetAppliedLanguage() const { return m_appliedLanguage; }

protected:
    void OnInitDialog() override;
    void OnNext() override;

private:
    void FillLanguageList();

    QLabel* m_label;
    QComboBox* m_list;
    int m_appliedLanguage = 0;
};

} // namespace shell
