// The wizard's welcome page of the Custom path: a painted page with the translated welcome text
// and the buttons to go on to the storage pages.
#pragma once

#include "shell/firstrun/wizard_page.h"

#include <QImage>

namespace shell {

class CInstWelcomeDlg : public CWizardPage {
    Q_OBJECT

public:
    static constexpr int IDC_PREVIOUS = 1154;
    static constexpr int IDC_NEXT = 1155;

    explicit CInstWelcomeDlg(QWidget* parent = nullptr);
    void LoadTexts();
    bool HasOverlay() const { return m_hasOverlay; }

protected:
    void OnInitDialog() override;
    void OnNext() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_composition;
    bool m_hasOverlay = false;
};

} // namespace shell
