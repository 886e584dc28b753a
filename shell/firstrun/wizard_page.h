// The common ground of the first-run wizard's pages: each page is a modal dialog on the gradient
// that runs the next page modally and hides itself meanwhile, and reports how it ended (its
// outcome) to the page that ran it.
#pragma once

#include "ui/aqua_button.h"
#include "ui/grad_dialog.h"

#include <QColor>
#include <QEventLoop>
#include <QImage>

class QBoxLayout;

namespace core {
class CLanguageManger;
}

namespace shell {

// Dialog results of the wizard, as the start-up reads them.
enum WizardResult : int { WIZARD_IDOK = 1, WIZARD_IDCANCEL = 2, WIZARD_IDABORT = 3 };

class CWizardPage : public CGradDialog {
    Q_OBJECT

public:
    enum Outcome : int { OUTCOME_NONE = 0, OUTCOME_PREVIOUS = 1, OUTCOME_NEXT = 2, OUTCOME_CANCEL = 3 };

    explicit CWizardPage(QWidget* parent = nullptr);

    void SetLanguageManager(core::CLanguageManger* manager) { m_languageManager = manager; }
    core::CLanguageManger* GetLanguageManager() const { return m_languageManager; }
    int GetOutcome() const { return m_outcome; }

    // Every page has the header image's size, so the wizard stays one window of one size.
    static constexpr int PAGE_WIDTH = 507;
    static constexpr int PAGE_HEIGHT = 340;

    // Runs the page modally: WIZARD_IDOK or WIZARD_IDCANCEL. A page not yet placed opens
    // centred on the screen.
    int DoModal();
    // Centres the page where `before` is (the page it follows).
    void PlaceOver(const QWidget& before);

    // The buttons, for a program or a test that presses them.
    void ClickNext() { OnNext(); }
    void ClickPrevious() { OnPrevious(); }
    void ClickCancel() { OnCancel(); }

    // Escape and the close box are Cancel.
    void reject() override { OnCancel(); }
    // Ends the modal run with QDialog::Accepted or QDialog::Rejected.
    void done(int result) override;

protected:
    // The page's own work for Next, ending in RunNextPage (or the end of the page).
    virtual void OnNext() = 0;
    // Outcome 1 / 3, then the page ends with IDCANCEL.
    virtual void OnPrevious();
    virtual void OnCancel();
    // Once, when the page first shows: faces, texts and the page's set-up.
    virtual void OnInitDialog() {}
    // Called by every button before the page ends (the storage pages stop their size worker).
    virtual void BeforeEnd() {}

    // The navigation rules: hides this page and runs `next` modally with the same language
    // manager. Next completed: outcome 2 (with `onlyWhenUnset` only when still 0) and the end
    // with IDOK. Previous there: this page shows again at its place. Anything else: this page
    // ends with IDCANCEL, its outcome as it is.
    void RunNextPage(CWizardPage& next, bool onlyWhenUnset = false);

    void SetOutcome(int outcome) { m_outcome = outcome; }
    void EndWithOk();
    void EndWithCancel();

    // A push button, radio button or group box of the page with its object name.
    CAquaButton* MakeButton(const QString& objectName, CAquaButton::Kind kind = CAquaButton::Kind::PushButton);
    void Face(CAquaButton* button, const QColor& face);

    // Previous (unless `withPrevious` is false), Next as the default and Cancel, wired to
    // OnPrevious, OnNext and OnCancel. Made after the page's own controls, so they come last in
    // the tab order.
    void MakeNavigationButtons(bool withPrevious = true);
    // Appends the row of navigation buttons, right-aligned, to the page's layout.
    void AddNavigationRow(QBoxLayout* layout);
    void LoadNavigationTexts();
    void FaceNavigation(const QColor& face);

    CAquaButton* m_previous = nullptr;
    CAquaButton* m_next = nullptr;
    CAquaButton* m_cancel = nullptr;

    void showEvent(QShowEvent* event) override;

private:
    core::CLanguageManger* m_languageManager = nullptr;
    QEventLoop* m_loop = nullptr; // of the running DoModal
    int m_result = -1;
    int m_outcome = OUTCOME_NONE;
    bool m_initialised = false;
    bool m_placed = false;
};

// A PNG of the program's images (`fromProgram`) or of the UI language's images when the loaded
// translation has its own ("images/<LANGID>/"), else of the program's; false when there is none.
bool LoadPngResource(int resourceId, QImage& image, bool fromProgram);
// The wizard's header image, 448 of the program.
bool LoadHeaderImage(QImage& image);

} // namespace shell
