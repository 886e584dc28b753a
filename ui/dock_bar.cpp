/*
 * Stacks bars without gaps in a vertical layout and paints the background behind them, with the
 * current toolbar theme or a light look.
 */
#include "ui/dock_bar.h"

#include "ui/theme_looks.h"
#include "ui/toolbar_background_theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace shell {

DockBar::DockBar(QWidget* parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Qt no longer erases the background, so paintEvent has to cover the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DockBar::addBar(QWidget* bar, Qt::Alignment alignment)
{
    m_layout->addWidget(bar, 0, alignment);
}

void DockBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (CToolBarBackgroundTheme* theme = CToolBarBackgroundTheme::Current())
        theme->FillDockBar(&p, this, rect());
    else
        looks::drawLight(&p, rect());
}

} // namespace shell
