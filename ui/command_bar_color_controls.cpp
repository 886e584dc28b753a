/*
 * Offers a grid of fixed colours and a tool button that drops it down from a menu. A click in the
 * grid sets the selector's colour and emits colorSelected; the button catches that, closes the
 * menu, takes the colour over and emits its own signal. The button and its selector each keep the
 * current colour, and the button's SetColor brings both into line.
 */
#include "ui/command_bar_color_controls.h"

#include "core/language_manager.h"

#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWidgetAction>

namespace shell {

namespace {
constexpr int kColumns = 8;
constexpr int kCell = 18;
constexpr int kMargin = 4;
} // namespace

const QList<QPair<QColor, int>>& CommandBarColorSelector::StandardColors()
{
    // Each colour is paired with the text id of its tooltip. The position in the list is the cell
    // index, so reordering entries moves the cells.
    static const QList<QPair<QColor, int>> colors = {
        {QColor(0, 0, 0), 31700}, {QColor(153, 51, 0), 31701}, {QColor(51, 51, 0), 31702},
        {QColor(0, 51, 0), 31703}, {QColor(0, 51, 102), 31704}, {QColor(0, 0, 128), 31705},
        {QColor(51, 51, 153), 31706}, {QColor(51, 51, 51), 31707}, {QColor(128, 0, 0), 31708},
        {QColor(255, 102, 0), 31709}, {QColor(128, 128, 0), 31710}, {QColor(0, 128, 0), 31711},
        {QColor(0, 128, 128), 31712}, {QColor(0, 0, 255), 31713}, {QColor(102, 102, 153), 31714},
        {QColor(128, 128, 128), 31715}, {QColor(255, 0, 0), 31716}, {QColor(255, 153, 0), 31717},
        {QColor(153, 204, 0), 31718}, {QColor(51, 153, 102), 31719}, {QColor(51, 204, 204), 31720},
        {QColor(51, 102, 255), 31721}, {QColor(128, 0, 128), 31722}, {QColor(153, 153, 153), 31723},
        {QColor(255, 0, 255), 31724}, {QColor(255, 204, 0), 31725}, {QColor(255, 255, 0), 31726},
        {QColor(0, 255, 0), 31727}, {QColor(0, 255, 255), 31728}, {QColor(0, 204, 255), 31729},
        {QColor(153, 51, 102), 31730}, {QColor(192, 192, 192), 31731}, {QColor(255, 153, 204), 31732},
        {QColor(255, 204, 153), 31733}, {QColor(255, 255, 153), 31734}, {QColor(204, 255, 204), 31735},
        {QColor(204, 255, 255), 31736}, {QColor(153, 204, 255), 31737}, {QColor(204, 153, 255), 31738},
        {QColor(255, 255, 255), 31739},
    };
    return colors;
}

CommandBarColorSelector::CommandBarColorSelector(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
}

void CommandBarColorSelector::SetColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize CommandBarColorSelector::sizeHint() const
{
    // Rounds up so that a partly filled last row still gets space. The 40 colours give (40 + 7) /
    // 8 = 5 rows, hence a size of 152 by 98.
    const int rows = int((StandardColors().size() + kColumns - 1) / kColumns);
    return QSize(2 * kMargin + kColumns * kCell, 2 * kMargin + rows * kCell);
}

QRect CommandBarColorSelector::CellRect(int index) const
{
    // Index 10 falls in column 2 of row 1, so its cell starts at x = 4 + 36 = 40 and y = 4 + 18 =
    // 22.
    return QRect(kMargin + (index % kColumns) * kCell, kMargin + (index / kColumns) * kCell, kCell, kCell);
}

int CommandBarColorSelector::CellAt(const QPoint& pos) const
{
    for (int i = 0; i < StandardColors().size(); ++i)
        if (CellRect(i).contains(pos))
            return i;
    // Reached for the margin around the grid, as the cells themselves adjoin without gaps.
    return -1;
}

// Counts from 1 so that 0 can mean no cell; the tooltip code subtracts the 1 again.
int CommandBarColorSelector::ToolHitTest(const QPoint& pos) const
{
    return CellAt(pos) + 1;
}

bool CommandBarColorSelector::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int hit = ToolHitTest(help->pos());
        if (hit > 0)
            QToolTip::showText(help->globalPos(), LoadText(StandardColors().value(hit - 1).second), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

void CommandBarColorSelector::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const auto& colors = StandardColors();
    for (int i = 0; i < colors.size(); ++i) {
        const QRect r = CellRect(i);
        if (i == m_hot || colors[i].first == m_color) {
            // The cell under the mouse takes precedence over the chosen one when both are the
            // same.
            p.fillRect(r, i == m_hot ? QColor(255, 226, 148) : QColor(255, 200, 100));
            p.setPen(QColor(0, 0, 128));
            // drawRect with a one-pixel pen reaches one pixel past the rectangle's width and
            // height, so the outline is shrunk by 1 to stay inside the cell. The swatch below does
            // the same with -4 against its fill's -3.
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        p.fillRect(r.adjusted(3, 3, -3, -3), colors[i].first);
        p.setPen(QColor(128, 128, 128));
        p.drawRect(r.adjusted(3, 3, -4, -4));
    }
}

void CommandBarColorSelector::mouseMoveEvent(QMouseEvent* e)
{
    const int hot = CellAt(e->position().toPoint());
    // Repaints on a change of cell, not on each mouse move.
    if (hot != m_hot) {
        m_hot = hot;
        update();
    }
}

void CommandBarColorSelector::mouseReleaseEvent(QMouseEvent* e)
{
    const int cell = CellAt(e->position().toPoint());
    if (cell >= 0 && e->button() == Qt::LeftButton) {
        // The colour is stored before the signal, so a listener that asks the selector already
        // gets the new one.
        SetColor(StandardColors().value(cell).first);
        emit colorSelected(m_color);
    }
}

void CommandBarColorSelector::leaveEvent(QEvent*)
{
    m_hot = -1;
    update();
}

// --- button --------------------------------------------------------------------------

CommandBarColorButton::CommandBarColorButton(QWidget* parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::MenuButtonPopup);
}

CommandBarColorSelector* CommandBarColorButton::CreateSelector(QWidget* parent)
{
    return new CommandBarColorSelector(parent);
}

// Builds the menu and the grid on the first call and returns the same selector afterwards. Until
// that call the button has no menu attached.
CommandBarColorSelector* CommandBarColorButton::Selector()
{
    if (!m_selector) {
        auto* menu = new QMenu(this);
        auto* action = new QWidgetAction(menu);
        m_selector = CreateSelector(menu);
        // Hands over a colour that was set while there was no selector yet.
        m_selector->SetColor(m_color);
        // The action takes ownership of the selector, and goes with the menu, which belongs to the
        // button.
        action->setDefaultWidget(m_selector);
        menu->addAction(action);
        connect(m_selector, &CommandBarColorSelector::colorSelected, this, [this, menu](const QColor& c) {
            // A click inside an embedded widget does not close the menu by itself. SetColor comes
            // before the signal so that listeners find the button up to date; it emits nothing, so
            // no loop arises.
            menu->close();
            SetColor(c);
            emit colorSelected(c);
        });
        setMenu(menu);
    }
    return m_selector;
}

void CommandBarColorButton::SetColor(const QColor& color)
{
    m_color = color;
    if (m_selector)
        m_selector->SetColor(color);
    update();
}

bool CommandBarColorButton::ToolHitTest(const QPoint& pos) const
{
    return rect().contains(pos);
}

bool CommandBarColorButton::event(QEvent* e)
{
    // A tooltip request from outside the button's rectangle ends here; others get the normal tool
    // button handling.
    if (e->type() == QEvent::ToolTip && !ToolHitTest(static_cast<QHelpEvent*>(e)->pos())) {
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    return QToolButton::event(e);
}

void CommandBarColorButton::paintEvent(QPaintEvent* e)
{
    QToolButton::paintEvent(e);
    // The current colour as a bar under the icon.
    QPainter p(this);
    const int w = iconSize().width();
    // The bar is as wide as the icon and ends 2 pixels above the bottom edge. With a menu it moves
    // 6 pixels left: a 40-pixel button with a 16-pixel icon has it at x = 12 - 6 = 6.
    const QRect bar((width() - w) / 2 - (menu() ? 6 : 0), height() - 6, w, 4);
    p.fillRect(bar, m_color);
}

} // namespace shell
