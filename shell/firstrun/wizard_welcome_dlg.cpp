/*
 * Composes the page's picture once, while the dialog initialises, and afterwards only copies it to
 * the screen on each repaint. Next hides this page and runs the data page in its place.
 */
#include "shell/firstrun/wizard_welcome_dlg.h"

#include "core/language_manager.h"
#include "shell/firstrun/wizard_storage_dlg.h"

#include <QPainter>
#include <QVBoxLayout>

namespace shell {

CInstWelcomeDlg::CInstWelcomeDlg(QWidget* parent) : CWizardPage(parent)
{
    setObjectName(QStringLiteral("CInstWelcomeDlg"));
    MakeNavigationButtons();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addStretch(1);
    AddNavigationRow(layout);
}

void CInstWelcomeDlg::LoadTexts()
{
    setWindowTitle(LoadText(4401));
    LoadNavigationTexts();
}

void CInstWelcomeDlg::OnInitDialog()
{
    FaceNavigation(QColor(33, 33, 33));
    LoadTexts();
    QImage background;
    // Without the background the composition stays null, so painting stops at the base dialog's
    // gradient, and the overlay isn't tried.
    if (!LoadPngResource(455, background, true))
        return;
    QImage overlay;
    m_hasOverlay = LoadPngResource(456, overlay, false);
    m_composition = QImage(background.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is blended in.
    m_composition.fill(Qt::transparent);
    QPainter p(&m_composition);
    p.drawImage(0, 0, background);
    if (m_hasOverlay)
        p.drawImage(0, 0, overlay);
}

void CInstWelcomeDlg::OnNext()
{
    hide();
    // The page lives on this stack frame and is destroyed as soon as RunNextPage returns.
    CInstall03Dlg page;
    RunNextPage(page);
}

void CInstWelcomeDlg::paintEvent(QPaintEvent* event)
{
    CGradDialog::paintEvent(event);
    if (!m_composition.isNull()) {
        QPainter p(this);
        p.drawImage(0, 0, m_composition);
    }
}

} // namespace shell
