/*
 * Paints the pane captions and supplies the style sheet for a frame's separators and tabs. The
 * constructor sets colours and style, then RefreshMetrics fixes the caption height.
 * captionButtonRects lays the buttons out from the right, while drawCaption paints each one at its
 * own rect and fits the title into the space left over.
 */
#include "ui/custom_pane_theme.h"

#include "ui/theme_looks.h"

#include <QFontMetrics>
#include <QPainter>

namespace shell {

CCustomPaneTheme::CCustomPaneTheme()
{
    m_highlightActiveCaption = true;
    m_splitterColor = QColor(133, 134, 138);
    m_captionStyle = 4;
    RefreshMetrics();
}

void CCustomPaneTheme::RefreshMetrics()
{
    DockingPaneTheme::RefreshMetrics();
    // Set after the base call, so that 26 holds whatever height the base works out.
    m_captionHeight = 26;
}

QList<QRect> CCustomPaneTheme::captionButtonRects(const QRect& caption, int count) const
{
    // 2 pixels off the right, buttons 16 wide with 3 between them.
    QList<QRect> rects;
    int right = caption.right() - 2;
    for (int i = 0; i < count; ++i) {
        // right() is the last pixel inside: in a caption 100 wide and 26 high at 0,0 the first
        // button covers columns 82 to 97, the second 63 to 78, both from row 6.
        rects.append(QRect(right - 15, caption.top() + (caption.height() - 16) / 2 + 1, 16, 16));
        right -= 16 + 3;
    }
    return rects;
}

void CCustomPaneTheme::drawCaption(QPainter* p, const QRect& caption, const QString& title,
                                   const QList<CaptionButton>& buttons, bool /*active*/, const QWidget* /*widget*/) const
{
    looks::drawBlack(p, caption);
    QRect r = caption.adjusted(0, 0, -2, 0);
    for (const CaptionButton& b : buttons) {
        drawButtonGlyph(p, b, Qt::white);
        // Taking the smaller edge lets the buttons come in any order.
        r.setRight(std::min(r.right(), b.rect.left() - 3));
    }
    p->setPen(Qt::white);
    r.adjust(4, 1, 0, 0);
    const QFontMetrics fm = p->fontMetrics();
    const QSize extent(fm.horizontalAdvance(title), fm.height());
    // With r at 4,1 and 94 by 25 in size, a title of 40 by 15 starts at 30,5.
    if (extent.width() <= r.width() && extent.height() <= r.height()) {
        // Centred, one pixel up and left of the exact middle.
        r.setLeft(r.left() + (r.width() - extent.width()) / 2 - 1);
        r.setTop(r.top() + (r.height() - extent.height()) / 2 - 1);
        p->drawText(QRect(r.topLeft(), extent), Qt::AlignLeft | Qt::AlignTop, title);
    } else {
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(title, Qt::ElideRight, r.width()));
    }
}

QString CCustomPaneTheme::frameStyleSheet() const
{
    return QStringLiteral(
               "QMainWindow::separator { background: %1; width: 4px; height: 4px; }"
               "QMainWindow > QTabBar::tab { background: rgb(218,221,236); color: black; padding: 3px 10px;"
               " border: 1px solid rgb(140,142,155); border-top: none; }"
               "QMainWindow > QTabBar::tab:selected { background: white; }"
               "QMainWindow > QTabBar { background: rgb(182,184,197); }")
        .arg(m_splitterColor.name());
}

} // namespace shell
