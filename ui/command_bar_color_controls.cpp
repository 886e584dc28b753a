#include "ui/command_bar_color_controls.h"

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

const QList<QPair<QColor, QString>>& CommandBarColorSelector::StandardColors()
{
    static const QList<QPair<QColor, QString>> colors = {
        {QColor(0, 0, 0), QStringLiteral("Black")},           {QColor(153, 51, 0), QStringLiteral("Brown")},
        {QColor(51, 51, 0), QStringLiteral("Olive Green")},   {QColor(0, 51, 0), QStringLiteral("Dark Green")},
        {QColor(0, 51, 102), QStringLiteral("Dark Teal")},    {QColor(0, 0, 128), QStringLiteral("Dark Blue")},
        {QColor(51, 51, 153), QStringLiteral("Indigo")},      {QColor(51, 51, 51), QStringLiteral("Gray-80%")},
        {QColor(128, 0, 0), QStringLiteral("Dark Red")},      {QColor(255, 102, 0), QStringLiteral("Orange")},
        {QColor(128, 128, 0), QStringLiteral("Dark Yellow")}, {QColor(0, 128, 0), QStringLiteral("Green")},
        {QColor(0, 128, 128), QStringLiteral("Teal")},        {QColor(0, 0, 255), QStringLiteral("Blue")},
        {QColor(102, 102, 153), QStringLiteral("Blue-Gray")}, {QColor(128, 128, 128), QStringLiteral("Gray-50%")},
        {QColor(255, 0, 0), QStringLiteral("Red")},           {QColor(255, 153, 0), QStringLiteral("Light Orange")},
        {QColor(153, 204, 0), QStringLiteral("Lime")},        {QColor(51, 153, 102), QStringLiteral("Sea Green")},
        {QColor(51, 204, 204), QStringLiteral("Aqua")},       {QColor(51, 102, 255), QStringLiteral("Light Blue")},
        {QColor(128, 0, 128), QStringLiteral("Violet")},      {QColor(153, 153, 153), QStringLiteral("Gray-40%")},
        {QColor(255, 0, 255), QStringLiteral("Pink")},        {QColor(255, 204, 0), QStringLiteral("Gold")},
        {QColor(255, 255, 0), QStringLiteral("Yellow")},      {QColor(0, 255, 0), QStringLiteral("Bright Green")},
        {QColor(0, 255, 255), QStringLiteral("Turquoise")},   {QColor(0, 204, 255), QStringLiteral("Sky Blue")},
        {QColor(153, 51, 102), QStringLiteral("Plum")},       {QColor(192, 192, 192), QStringLiteral("Gray-25%")},
        {QColor(255, 153, 204), QStringLiteral("Rose")},      {QColor(255, 204, 153), QStringLiteral("Tan")},
        {QColor(255, 255, 153), QStringLiteral("Light Yellow")}, {QColor(204, 255, 204), QStringLiteral("Light Green")},
        {QColor(204, 255, 255), QStringLiteral("Light Turquoise")}, {QColor(153, 204, 255), QStringLiteral("Pale Blue")},
        {QColor(204, 153, 255), QStringLiteral("Lavender")},  {QColor(255, 255, 255), QStringLiteral("White")},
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
    const int rows = int((StandardColors().size() + kColumns - 1) / kColumns);
    return QSize(2 * kMargin + kColumns * kCell, 2 * kMargin + rows * kCell);
}

QRect CommandBarColorSelector::CellRect(int index) const
{
    return QRect(kMargin + (index % kColumns) * kCell, kMargin + (index / kColumns) * kCell, kCell, kCell);
}

int CommandBarColorSelector::CellAt(const QPoint& pos) const
{
    for (int i = 0; i < StandardColors().size(); ++i)
        if (CellRect(i).contains(pos))
            return i;
    return -1;
}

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
            QToolTip::showText(help->globalPos(), StandardColors().value(hit - 1).second, this);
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
            p.fillRect(r, i == m_hot ? QColor(255, 226, 148) : QColor(255, 200, 100));
            p.setPen(QColor(0, 0, 128));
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
    if (hot != m_hot) {
        m_hot = hot;
        update();
    }
}

void CommandBarColorSelector::mouseReleaseEvent(QMouseEvent* e)
{
    const int cell = CellAt(e->position().toPoint());
    if (cell >= 0 && e->button() == Qt::LeftButton) {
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

CommandBarColorSelector* CommandBarColorButton::Selector()
{
    if (!m_selector) {
        auto* menu = new QMenu(this);
        auto* action = new QWidgetAction(menu);
        m_selector = CreateSelector(menu);
        m_selector->SetColor(m_color);
        action->setDefaultWidget(m_selector);
        menu->addAction(action);
        connect(m_selector, &CommandBarColorSelector::colorSelected, this, [this, menu](const QColor& c) {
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
    const QRect bar((width() - w) / 2 - (menu() ? 6 : 0), height() - 6, w, 4);
    p.fillRect(bar, m_color);
}

} // namespace shell
