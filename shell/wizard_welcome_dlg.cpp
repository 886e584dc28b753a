/*
 * Builds the welcome page of the wizard and hands over to the storage page on Next. The
 * constructor only lays out and wires the buttons; OnInitDialog then gives them their faces and
 * texts and merges the pictures into one image, which paintEvent merely copies to the screen.
 */
#include "shell/wizard_welcome_dlg.h"

#include "core/language_manager.h"
#include "shell/wizard_storage_dlg.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace shell {

CInstWelcomeDlg::CInstWelcomeDlg(QWidget* parent) : CWizardPage(parent)
{
    setObjectName(QStringLiteral("CInstWelcomeDlg"));
    m_previous = MakeButton(QStringLiteral("previousButton"));
    m_next = MakeButton(QStringLiteral("nextButton"));
    m_cancel = MakeButton(QStringLiteral("cancelButton"));
    m_next->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    buttons->addSpacing(10);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    resize(507, 340);

    connect(m_previous, &QPushButton::clicked, this, [this] { OnPrevious(); });
    connect(m_next, &QPushButton::clicked, this, [this] { OnNext(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CInstWelcomeDlg::LoadTexts()
{
    setWindowTitle(LoadText(4401));
    m_previous->setText(LoadText(3016));
    m_next->setText(LoadText(3015));
    m_cancel->setText(LoadText(3005));
}

void CInstWelcomeDlg::OnInitDialog()
{
    for (CAquaButton* b : {m_previous, m_next, m_cancel})
        Face(b, QColor(33, 33, 33));
    LoadTexts();
    QImage background;
    // Without the background the page still works: it keeps the constructor's 507 by 340 size,
    // m_composition stays null and paintEvent draws nothing beyond the base class.
    if (!LoadPngResource(455, background, true))
        return;
    QImage overlay;
    // The overlay is optional; when it fails to load, the background alone makes up the
    // composition.
    m_hasOverlay = LoadPngResource(456, overlay, false);
    setFixedSize(background.size());
    m_composition = QImage(background.size(), QImage::Format_ARGB32_Premultiplied);
    m_composition.fill(Qt::transparent);
    QPainter p(&m_composition);
    p.drawImage(0, 0, background);
    if (m_hasOverlay)
        p.drawImage(0, 0, overlay);
}

void CInstWelcomeDlg::OnNext()
{
    // Hidden first, so that the two pages are not on screen together.
    hide();
    CInstall03Dlg page;
    RunNextPage(page);
}

void CInstWelcomeDlg::paintEvent(QPaintEvent* event)
{
    // The base class paints first, as the composition has to lie on top of it.
    CGradDialog::paintEvent(event);
    if (!m_composition.isNull()) {
        QPainter p(this);
        p.drawImage(0, 0, m_composition);
    }
}

} // namespace shell
