/*
 * Drives the wizard as a chain of nested modal runs. DoModal shows a page and waits in a local
 * event loop until done() stores a result and quits it. RunNextPage, called from a page's OnNext,
 * hides the page, runs the next one inside that call and turns its result and outcome into "go
 * on", "show again" or "end". The outcome has to be set before the page ends, because Previous and
 * Cancel both come back as WIZARD_IDCANCEL.
 */
#include "shell/firstrun/wizard_page.h"

#include "core/language_manager.h"
#include "platform/paths.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

namespace shell {

CWizardPage::CWizardPage(QWidget* parent) : CGradDialog(parent)
{
    setModal(true);
    setFixedSize(PAGE_WIDTH, PAGE_HEIGHT);
}

void CWizardPage::PlaceOver(const QWidget& before)
{
    QRect r(QPoint(), size());
    r.moveCenter(before.geometry().center());
    setGeometry(r);
    // Keeps DoModal from moving the page back to the centre of the screen.
    m_placed = true;
}

int CWizardPage::DoModal()
{
    // A loop of our own rather than exec(): a page hides itself while the next one runs, and
    // hiding would end exec()'s loop under the nested page.
    setWindowModality(Qt::ApplicationModal);
    // Must be reset before show(): -1 means "not ended", while done() stores 0 (Rejected) or 1
    // (Accepted).
    m_result = -1;
    if (!m_placed) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r(QPoint(), size());
            r.moveCenter(screen->availableGeometry().center());
            setGeometry(r);
        }
        m_placed = true;
    }
    show();
    QEventLoop loop;
    // The first show() runs OnInitDialog, which can already end the page. done() then finds no
    // loop to quit, so entering one here would wait for an end that has already happened.
    if (m_result < 0) {
        m_loop = &loop;
        loop.exec(QEventLoop::DialogExec);
        m_loop = nullptr;
    }
    return m_result == QDialog::Accepted ? WIZARD_IDOK : WIZARD_IDCANCEL;
}

void CWizardPage::done(int result)
{
    m_result = result;
    QDialog::done(result);
    if (m_loop)
        m_loop->quit();
}

void CWizardPage::OnPrevious()
{
    BeforeEnd();
    m_outcome = OUTCOME_PREVIOUS;
    EndWithCancel();
}

void CWizardPage::OnCancel()
{
    BeforeEnd();
    m_outcome = OUTCOME_CANCEL;
    EndWithCancel();
}

void CWizardPage::EndWithOk()
{
    done(QDialog::Accepted);
}

// Goes straight to done(): reject() is overridden to call OnCancel, which would overwrite
// OUTCOME_PREVIOUS and come back here without end.
void CWizardPage::EndWithCancel()
{
    done(QDialog::Rejected);
}

void CWizardPage::RunNextPage(CWizardPage& next, bool onlyWhenUnset)
{
    next.PlaceOver(*this);
    hide();
    next.SetLanguageManager(m_languageManager);
    const int result = next.DoModal();
    if (result == WIZARD_IDOK) {
        if (!onlyWhenUnset || m_outcome == OUTCOME_NONE)
            m_outcome = OUTCOME_NEXT;
        EndWithOk();
    } else if (next.GetOutcome() == OUTCOME_PREVIOUS) {
        // Hiding did not end this page's own DoModal loop, so showing the page again is enough to
        // continue, with its controls as the user left them.
        show();
    } else {
        EndWithCancel();
    }
}

CAquaButton* CWizardPage::MakeButton(const QString& objectName, CAquaButton::Kind kind)
{
    auto* button = new CAquaButton(QString(), this, kind);
    button->setObjectName(objectName);
    button->SetWhiteText(true);
    // In a dialog an auto-default button takes over the default role when it gets the focus;
    // without this Enter would not stay with Next.
    if (kind == CAquaButton::Kind::PushButton)
        button->setAutoDefault(false);
    return button;
}

void CWizardPage::Face(CAquaButton* button, const QColor& face)
{
    if (button)
        button->ApplyTheme(GetButtonTheme(), face);
}

void CWizardPage::MakeNavigationButtons(bool withPrevious)
{
    if (withPrevious)
        m_previous = MakeButton(QStringLiteral("previousButton"));
    m_next = MakeButton(QStringLiteral("nextButton"));
    m_cancel = MakeButton(QStringLiteral("cancelButton"));
    m_next->setDefault(true);
    if (m_previous)
        connect(m_previous, &QPushButton::clicked, this, [this] { OnPrevious(); });
    connect(m_next, &QPushButton::clicked, this, [this] { OnNext(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CWizardPage::AddNavigationRow(QBoxLayout* layout)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (m_previous)
        buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    buttons->addSpacing(10);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
}

void CWizardPage::LoadNavigationTexts()
{
    if (m_previous)
        m_previous->setText(LoadText(3016));
    m_next->setText(LoadText(3015));
    m_cancel->setText(LoadText(3005));
}

void CWizardPage::FaceNavigation(const QColor& face)
{
    // m_previous is null on a page made without it; Face skips null buttons.
    for (CAquaButton* b : {m_previous, m_next, m_cancel})
        Face(b, face);
}

void CWizardPage::showEvent(QShowEvent* event)
{
    // The flag is set before the call, so a page that returns after Previous keeps its state and
    // is not set up a second time.
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    CGradDialog::showEvent(event);
}

bool LoadPngResource(int resourceId, QImage& image, bool fromProgram)
{
    const QString images = platform::joinPath(platform::programDataFolder(), QStringLiteral("images"));
    const QString name = QStringLiteral("png_%1.png").arg(resourceId);
    QString path = platform::joinPath(images, name);
    if (!fromProgram && core::HasLanguageManager() && core::GetLanguageManager().IsTranslationLoaded()) {
        const QString translated = platform::joinPath(
            platform::joinPath(images, QString::number(core::GetLanguageManager().GetCurrentLanguage())), name);
        if (QFileInfo::exists(translated))
            path = translated;
    }
    // Loading into a local image leaves the caller's image untouched when the file is missing or
    // unreadable.
    QImage loaded;
    if (!QFileInfo::exists(path) || !loaded.load(path, "PNG"))
        return false;
    image = loaded;
    return true;
}

bool LoadHeaderImage(QImage& image)
{
    return LoadPngResource(448, image, true);
}

} // namespace shell
