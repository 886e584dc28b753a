/*
 * Shows the pages of a small guide and slides from one to the next inside the dialog. A button
 * click reaches turn, which records the old and new page and the direction, then calls DrawPage.
 * DrawPage counts m_slideStep from 1 to 15 with a synchronous repaint for each, then sets it back
 * to 0 and asks for the whole page. paintEvent decides from m_slideStep alone whether to draw a
 * slide frame or a full page, so the page members must be set before any repaint.
 */
#include "shell/quick_guide_dlg.h"

#include "core/language_manager.h"
#include "shell/firstrun/wizard_page.h" // LoadPngResource

#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

namespace shell {

namespace {

constexpr int kPageResources[4] = {442, 453, 443, 444};
constexpr int kOverlayResources[4] = {445, 454, 446, 447};

QIcon buttonIcon(int normal, int pressed)
{
    // A picture that fails to load is left out, so the icon can come back with one pixmap or none.
    QIcon icon;
    QImage image;
    if (LoadPngResource(normal, image, true))
        icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal, QIcon::Off);
    if (LoadPngResource(pressed, image, true))
        icon.addPixmap(QPixmap::fromImage(image), QIcon::Active, QIcon::On);
    return icon;
}

} // namespace

SlidePieces QuickGuideSlideStep(int width, int height, int step, int direction)
{
    // The step width is a whole number of pixels: 772 / 15 gives 51, so step 1 shows 51 columns of
    // the new page and step 15 shows 765. The 7 columns still left to the old page are covered by
    // the full paint after the slide.
    const int e = step * (width / kQuickGuideSlideSteps);
    const int r = width - e;
    SlidePieces p;
    if (direction == 1) {
        // The new page enters from the left.
        p.oldSource = QRect(0, 0, r, height);
        p.oldTarget = QRect(e, 0, r, height);
        // The new page shows its right edge first, so both pages move right together; at step 1 of
        // 772 columns, its columns 721 to 771 land at 0 to 50.
        p.newSource = QRect(width - e, 0, e, height);
        p.newTarget = QRect(0, 0, e, height);
    } else {
        // From the right.
        p.oldSource = QRect(e, 0, r, height);
        p.oldTarget = QRect(0, 0, r, height);
        p.newSource = QRect(0, 0, e, height);
        p.newTarget = QRect(r, 0, e, height);
    }
    return p;
}

CDialogQuickGuide::CDialogQuickGuide(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(LoadText(30897));
    // 1. The two turn buttons.
    m_previous = new QToolButton(this);
    m_previous->setObjectName(QStringLiteral("1154"));
    m_previous->setAutoRaise(true);
    m_previous->setIcon(buttonIcon(438, 439));
    m_previous->setIconSize(QSize(56, 24));
    m_previous->setToolTip(LoadText(3016));
    m_previous->move(240, 390);
    m_next = new QToolButton(this);
    m_next->setObjectName(QStringLiteral("1155"));
    m_next->setAutoRaise(true);
    m_next->setIcon(buttonIcon(440, 441));
    m_next->setIconSize(QSize(56, 24));
    m_next->setToolTip(LoadText(3015));
    m_next->move(305, 390);
    connect(m_previous, &QToolButton::clicked, this, &CDialogQuickGuide::OnPrevious);
    connect(m_next, &QToolButton::clicked, this, &CDialogQuickGuide::OnNext);
    // 2. The hidden close button and the check box.
    m_close = new QPushButton(LoadText(5005), this);
    m_close->hide();
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    m_checkBox = new QCheckBox(LoadText(30950), this);
    m_checkBox->setChecked(false);
    m_checkBox->adjustSize();
    // 3. The pictures: the pages are the program's, the overlays the language's.
    for (int i = 0; i < 4; ++i) {
        LoadPngResource(kPageResources[i], m_pages[i], true);
        LoadPngResource(kOverlayResources[i], m_overlays[i], false);
    }
    m_lastPage = 3;
    // Without the first picture the dialog takes a default size, DrawPage returns early and
    // paintEvent fills the window with the palette's colour.
    if (!m_pages[0].isNull())
        setFixedSize(m_pages[0].size());
    else
        resize(772, 548);
    DrawPage();
}

void CDialogQuickGuide::OnPrevious()
{
    turn(1);
}

void CDialogQuickGuide::OnNext()
{
    turn(2);
}

void CDialogQuickGuide::turn(int direction)
{
    if (m_painting)
        return;
    // Kept before m_currentPage changes, because the slide draws the old page from it.
    m_previousPage = m_currentPage;
    m_pageTurned = true;
    m_direction = direction;
    // The pages form a ring: back from 0 goes to 3, forward from 3 goes to 0.
    if (direction == 1)
        m_currentPage = m_currentPage == 0 ? m_lastPage : m_currentPage - 1;
    else
        m_currentPage = m_currentPage >= m_lastPage ? 0 : m_currentPage + 1;
    m_painting = true;
    DrawPage();
    m_painting = false;
}

QImage CDialogQuickGuide::RenderPage(int page) const
{
    // The index is not checked here; it must be 0 to 3.
    const QImage& base = m_pages[page];
    if (base.isNull())
        return {};
    QImage out(base.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.drawImage(0, 0, base);
    // The overlay is scaled to the size of the picture below it; without one the bare picture is
    // returned.
    if (!m_overlays[page].isNull())
        p.drawImage(QRect(QPoint(0, 0), base.size()), m_overlays[page]);
    return out;
}

QImage CDialogQuickGuide::RenderSlide(int fromPage, int toPage, int direction, int step) const
{
    // Both pages are composed anew for each step, so a slide keeps no frames between paints.
    const QImage from = RenderPage(fromPage);
    const QImage to = RenderPage(toPage);
    if (from.isNull() || to.isNull())
        return {};
    const SlidePieces pieces = QuickGuideSlideStep(to.width(), to.height(), step, direction);
    QImage out(to.size(), QImage::Format_ARGB32_Premultiplied);
    // The frame has the new page's size, so white stays wherever a smaller old page has no pixels.
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(pieces.oldTarget, from, pieces.oldSource);
    p.drawImage(pieces.newTarget, to, pieces.newSource);
    return out;
}

void CDialogQuickGuide::DrawPage()
{
    // 1. Both pages must exist.
    if (m_pages[m_previousPage].isNull() || m_pages[m_currentPage].isNull())
        return;
    // 2. The client area follows the page; the check box sits at the lower left.
    const QSize size = m_pages[m_currentPage].size();
    if (this->size() != size)
        setFixedSize(size);
    // The box itself keeps its place at the lower left; its label runs to the right of it.
    QStyleOptionButton option;
    option.initFrom(m_checkBox);
    const int indicator = m_checkBox->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, m_checkBox).width();
    // Centres the indicator about 18 pixels from the left and the box 16 above the bottom: on a
    // page 548 high, a box 20 high goes to y 522, its middle at 532.
    m_checkBox->move(18 - indicator / 2, size.height() - m_checkBox->height() / 2 - 16);
    // 3. The overlays must exist too.
    if (m_overlays[m_previousPage].isNull() || m_overlays[m_currentPage].isNull()) {
        m_pageTurned = false;
        return;
    }
    // 4. A turn slides, drawn at once step after step; the footer rows stay as they are.
    if (m_pageTurned && m_currentPage != m_previousPage && isVisible()) {
        // repaint paints before it returns, so each step is drawn without going back to the event
        // loop; update would merge the steps into one paint. On a page 548 high it covers the top
        // 493 rows.
        for (int k = 1; k <= kQuickGuideSlideSteps; ++k) {
            m_slideStep = k;
            repaint(QRect(0, 0, size.width(), size.height() - kQuickGuideFooterRows));
            ++m_stepsDrawn;
        }
    } else if (m_pageTurned && m_currentPage != m_previousPage) {
        m_stepsDrawn += kQuickGuideSlideSteps; // nothing on screen to slide on
    }
    // 5. The whole page.
    m_slideStep = 0;
    // Must follow the reset to step 0, or the paint would draw a slide frame again.
    update();
    // 6.
    m_previous->update();
    m_next->update();
    m_checkBox->update();
    m_pageTurned = false;
}

void CDialogQuickGuide::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QImage frame = m_slideStep > 0 ? RenderSlide(m_previousPage, m_currentPage, m_direction, m_slideStep)
                                         : RenderPage(m_currentPage);
    if (!frame.isNull())
        p.drawImage(0, 0, frame);
    else
        p.fillRect(rect(), palette().window());
}

void CDialogQuickGuide::done(int result)
{
    // accept, reject and closing the window all end here, so the check box is read whichever way
    // the dialog goes.
    m_showAgain = !m_checkBox->isChecked();
    QDialog::done(result);
}

} // namespace shell
