/*
 * Styles the program's bars, their buttons and menus by drawing them itself and leaving the rest
 * to Fusion. Painting starts from the bar id: barIdOf finds the bar around a widget, and id 0
 * sends the call on to the base style. FillCommandBar and FillDockBar paint backgrounds, while
 * HighlightCell and HighlightImageName choose the cell and strip that DrawThemeImage lays over
 * them. Colours are decided at each paint and passed on in copies of the style options. SetCurrent
 * installs the theme for the application and remembers it for Current().
 */
#include "ui/toolbar_background_theme.h"

#include "ui/active_mode.h"
#include "ui/command_bars.h"
#include "ui/shell_images.h"
#include "ui/theme_images.h"
#include "ui/theme_looks.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace shell {

namespace {

// Returns a reference to the stored pointer, so that SetCurrent and the destructor can write
// through it.
CToolBarBackgroundTheme*& currentTheme()
{
    static CToolBarBackgroundTheme* theme = nullptr;
    return theme;
}

bool isDarkBar(int barId)
{
    return barId == BAR_TAB_BUTTONS || barId == BAR_MENU || barId == BAR_TIP_BUTTON || barId == BAR_DARK_PANE
        || barId == BAR_BANNER;
}

// A control's selected and pressed values (0 no, 1 yes, 2 by the keyboard), from Qt's state.
int selectedValue(const QStyleOption* o)
{
    // The mouse wins over keyboard focus: a focused button under the pointer counts as 1, not 2.
    if (o->state & QStyle::State_MouseOver)
        return 1;
    if ((o->state & QStyle::State_HasFocus) && (o->state & QStyle::State_KeyboardFocusChange))
        return 2;
    return 0;
}

int pressedValue(const QStyleOption* o)
{
    return (o->state & QStyle::State_Sunken) ? 1 : 0;
}

} // namespace

CToolBarBackgroundTheme::CToolBarBackgroundTheme(int tabButtonWidth, int tabButtonHeight)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), m_tabButtonWidth(tabButtonWidth),
      m_tabButtonHeight(tabButtonHeight)
{
    RefreshMetrics();
}

CToolBarBackgroundTheme::~CToolBarBackgroundTheme()
{
    // Clears the pointer only if it still names this theme; a successor already stored there
    // stays.
    if (currentTheme() == this)
        currentTheme() = nullptr;
}

void CToolBarBackgroundTheme::SetCurrent(CToolBarBackgroundTheme* theme)
{
    // Stored before setStyle, which deletes the style it replaces: the old theme's destructor then
    // finds the new pointer and leaves it alone. A null theme only empties the pointer, and the
    // application keeps its style.
    currentTheme() = theme;
    if (!theme)
        return;
    QApplication::setStyle(theme);
    qApp->setStyleSheet(StyleSheet());
}

CToolBarBackgroundTheme* CToolBarBackgroundTheme::Current()
{
    return currentTheme();
}

QString CToolBarBackgroundTheme::StyleSheet()
{
    return QStringLiteral("QToolTip { color: black; background: rgb(255,255,231); border: 1px solid rgb(108,110,123); }");
}

void CToolBarBackgroundTheme::RefreshMetrics()
{
    m_disabledText = QColor(125, 125, 125);
    m_separator = QColor(90, 90, 90);
    m_menuSelectedText = Qt::black;
    // RGB32 has no alpha, so the tile covers whatever was painted under it.
    m_bannerTile = LoadImageResource(IDB_BANNER_TILE).convertToFormat(QImage::Format_RGB32);
    m_logo = LoadImageResource(IDB_LOGO);
}

int CToolBarBackgroundTheme::barIdOf(const QWidget* w)
{
    // The search begins with the widget itself and tests for a bar before testing for a window, so
    // a floating toolbar is still recognised. Stopping at the window keeps a pop-up menu from
    // counting as part of the bar it was opened from. A null widget or a bar without the property
    // gives 0.
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<const QToolBar*>(w) || qobject_cast<const QMenuBar*>(w))
            return w->property("barId").toInt();
        if (w->isWindow())
            break;
    }
    return 0;
}

// Picks the cell of a four-cell strip, or -1 for no highlight. Cell 0 is hot, 1 pressed, 2 checked
// or with its menu open, 3 checked and hot. The order of the tests matters: an open menu beats
// everything but disabled, and a checked button being pressed skips the checked cells. With the
// mouse over it, such a button has selected 1 and pressed 1 and gets cell 1; pressed without being
// selected, it gets cell 0.
int CToolBarBackgroundTheme::HighlightCell(bool enabled, bool poppedUp, bool checked, int selected, int pressed)
{
    // A disabled control is highlighted only when selected by the keyboard, so that the user can
    // see where the focus is.
    if (!enabled)
        return (selected == 2 || selected == 3) ? 0 : -1;
    if (poppedUp)
        return 2;
    if (checked && !pressed)
        return selected ? 3 : 2;
    if (pressed == 2 || pressed == 3)
        return 1;
    if (selected)
        return pressed ? 1 : 0;
    return pressed ? 0 : -1;
}

QString CToolBarBackgroundTheme::HighlightImageName(int barId, int height)
{
    if (barId == BAR_DARK_PANE)
        return QStringLiteral("TOOLBARBUTTONSBLACKAQUA");
    if (barId == BAR_TREE_PANE)
        return QStringLiteral("TOOLBARBUTTONSDOCKPANEL");
    // The two pane bars have one strip for all heights; elsewhere a button 32 high takes the small
    // strip and one 33 high the large.
    return height < 33 ? QStringLiteral("TOOLBARBUTTONS22") : QStringLiteral("TOOLBARBUTTONS50");
}

void CToolBarBackgroundTheme::FillDockBar(QPainter* p, QWidget* dockBar, const QRect& rect) const
{
    // Only the registered dock bar gets the banner with the logo; other dock bars, and a null one,
    // get the light look.
    if (dockBar && dockBar == m_dockBar)
        looks::drawBanner(p, rect, m_bannerTile, 0, GetActiveModeCode(), &m_logo);
    else
        looks::drawLight(p, rect);
    if (m_dockBarPainted && dockBar) {
        // Told after painting, never from inside it.
        QPointer<QWidget> bar(dockBar);
        // Copied into the lambda, so the later call does not depend on the theme or its member.
        // With dockBar as the timer's context, the call is dropped if the bar is destroyed first.
        auto callback = m_dockBarPainted;
        QTimer::singleShot(0, dockBar, [bar, callback] {
            if (bar)
                callback(bar);
        });
    }
}

void CToolBarBackgroundTheme::FillCommandBar(QPainter* p, int barId, const QRect& rect) const
{
    switch (barId) {
    case BAR_TAB_BUTTONS:
        // Starts m_menuBarHeight rows down the tile, where the menu bar starts at row 0, so the
        // two bars show successive parts of one picture. With a value of 24, the first row here is
        // tile row 24.
        looks::drawBanner(p, rect, m_bannerTile, m_menuBarHeight, GetActiveModeCode());
        break;
    case BAR_MENU:
    case BAR_TIP_BUTTON:
        // The dark blue shows wherever the tile is missing or shorter than the bar. Unlike the
        // banner, these bars have no strip in the mode colour.
        p->fillRect(rect, QColor(2, 17, 50));
        if (!m_bannerTile.isNull())
            for (int x = rect.left(); x <= rect.right(); x += m_bannerTile.width())
                p->drawImage(QPoint(x, rect.top()), m_bannerTile,
                             QRect(0, 0, m_bannerTile.width(), std::min(rect.height(), m_bannerTile.height())));
        break;
    case BAR_TREE_PANE:
        looks::drawLight(p, rect);
        break;
    case BAR_DARK_PANE:
        looks::drawBlack(p, rect);
        break;
    case BAR_BANNER:
        looks::drawBanner(p, rect, m_bannerTile, 0, GetActiveModeCode());
        break;
    default:
        break;
    }
}

// --- polish --------------------------------------------------------------------------

void CToolBarBackgroundTheme::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    // Colours are chosen while painting (a style sheet resets palettes set here); only the
    // bars' borders are set.
    if (auto* bar = qobject_cast<QToolBar*>(widget)) {
        // Read once at polishing, so barId must be set on the toolbar before that for the margins
        // to apply.
        const int id = bar->property("barId").toInt();
        if (id == BAR_DARK_PANE)
            bar->setContentsMargins(4, 3, 4, 1);
        else if (id == BAR_TAB_BUTTONS || id == BAR_MENU || id == BAR_TIP_BUTTON || id == BAR_BANNER)
            bar->setContentsMargins(0, 0, 0, 0);
    }
}

// The first matching rule wins: disabled, then highlighted, then labels, then the bar's own shade.
// On the tree pane a plain button has black text that turns white under the mouse; outside any bar
// a highlight changes nothing and the text is black.
QColor CToolBarBackgroundTheme::ControlTextColor(int barId, int tag, bool highlighted, bool enabled) const
{
    if (!enabled)
        return m_disabledText;
    if (highlighted && barId != 0)
        return Qt::white;
    if (tag == TAG_LABEL && barId == BAR_TREE_PANE)
        return Qt::black;
    if (tag == TAG_LABEL && barId == BAR_DARK_PANE)
        return Qt::white;
    return isDarkBar(barId) ? QColor(Qt::white) : QColor(Qt::black);
}

void CToolBarBackgroundTheme::unpolish(QWidget* widget)
{
    QProxyStyle::unpolish(widget);
}

int CToolBarBackgroundTheme::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ToolBarHandleExtent:
        // No gripper on the program's bars.
        if (barIdOf(widget) != 0)
            return 0;
        break;
    case PM_ToolBarFrameWidth:
    case PM_ToolBarItemMargin:
        // Without frame and item margin the controls use the bar's full area, apart from the
        // contents margins set in polish.
        if (barIdOf(widget) != 0)
            return 0;
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

// --- drawing -------------------------------------------------------------------------

void CToolBarBackgroundTheme::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                            const QWidget* widget) const
{
    switch (element) {
    case PE_IndicatorToolBarHandle:
        if (barIdOf(widget) != 0)
            return;
        break;
    case PE_PanelMenuBar:
        if (widget && widget->property("barId").toInt() == BAR_MENU) {
            FillCommandBar(painter, BAR_MENU, option->rect);
            return;
        }
        break;
    case PE_PanelButtonTool: {
        const int barId = barIdOf(widget);
        if (barId == 0 || !qobject_cast<const QToolButton*>(widget))
            break;
        const bool enabled = option->state & State_Enabled;
        const bool checked = option->state & State_On;
        const auto* button = static_cast<const QToolButton*>(widget);
        // Only a button that opens its menu at once counts as popped up; one with another popup
        // mode is treated as an ordinary press.
        const bool popped = button->menu() && button->isDown() && button->popupMode() == QToolButton::InstantPopup;
        const int cell = HighlightCell(enabled, popped, checked, selectedValue(option), pressedValue(option));
        // With -1 the bar's background shows through. The return below applies in either case and
        // keeps Fusion's own button panel from being drawn.
        if (cell >= 0) {
            const QString name = HighlightImageName(barId, option->rect.height());
            DrawThemeImage(painter, option->rect, ThemeResourceImages::instance().image(name), cell, 4, QMargins(3, 3, 3, 3));
        }
        return;
    }
    case PE_IndicatorArrowDown:
        if (CommandBar::ControlTagOf(widget) == TAG_DROPDOWN) {
            const QImage glyph = ThemeResourceImages::instance().image(QStringLiteral("TOOLBARBUTTONDROPDOWNGLYPHBLACK"));
            const QPoint c = option->rect.center();
            // Disabled comes first, so a disabled arrow under the mouse stays on cell 3. Cell 2 is
            // not used here.
            const int cell = !(option->state & State_Enabled) ? 3 : (option->state & State_MouseOver) ? 1 : 0;
            // A box of 6 by 5 around the centre: for (10, 10) it covers x 8 to 13 and y 8 to 12.
            // Pure magenta in the glyph is keyed out.
            DrawThemeImage(painter, QRect(c.x() - 2, c.y() - 2, 6, 5), glyph, cell, 4, QMargins(), QColor(255, 0, 255));
            return;
        }
        break;
    case PE_PanelMenu:
        if (qobject_cast<const QMenu*>(widget)) {
            painter->fillRect(option->rect, Qt::white);
            // The 22-pixel grey column lies behind the check boxes and icons. The frame comes
            // last, so that neither fill covers it.
            painter->fillRect(QRect(option->rect.left(), option->rect.top(), 22, option->rect.height()),
                              QColor(240, 240, 240));
            painter->setPen(QColor(160, 160, 160));
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void CToolBarBackgroundTheme::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                          const QWidget* widget) const
{
    switch (element) {
    case CE_ToolBar: {
        const int barId = barIdOf(widget);
        if (barId != 0) {
            // Uses the whole widget rather than the option's rectangle, so the background pattern
            // always starts at the bar's own corner.
            FillCommandBar(painter, barId, widget ? widget->rect() : option->rect);
            return;
        }
        break;
    }
    case CE_MenuBarEmptyArea:
        if (widget && widget->property("barId").toInt() == BAR_MENU) {
            FillCommandBar(painter, BAR_MENU, option->rect);
            return;
        }
        break;
    case CE_MenuBarItem:
        if (widget && widget->property("barId").toInt() == BAR_MENU) {
            if (const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                // Filling from the menu bar's left edge instead of the item's keeps the tile
                // columns in line with the neighbouring items. The item's own rectangle serves
                // when no bar rectangle is given.
                FillCommandBar(painter, BAR_MENU, mi->menuRect.isValid() ? mi->menuRect : mi->rect);
                const bool enabled = mi->state & State_Enabled;
                const bool selected = mi->state & State_Selected;
                const bool pressed = mi->state & State_Sunken;
                // A sunken item counts as having its menu open and gets cell 2. One that is merely
                // selected gets cell 0, and a disabled one gets -1, since its selection is passed
                // as 1 and never as 2.
                const int cell = HighlightCell(enabled, pressed, false, selected ? 1 : 0, pressed ? 1 : 0);
                if (cell >= 0)
                    DrawThemeImage(painter, mi->rect, ThemeResourceImages::instance().image(HighlightImageName(BAR_MENU, mi->rect.height())),
                                   cell, 4, QMargins(3, 3, 3, 3));
                painter->setPen(enabled ? QColor(Qt::white) : m_disabledText);
                painter->drawText(mi->rect, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, mi->text);
                return;
            }
        }
        break;
    case CE_MenuItem:
        if (qobject_cast<const QMenu*>(widget)) {
            drawMenuItem(option, painter, widget);
            return;
        }
        break;
    case CE_ToolButtonLabel:
        if (const auto* tb = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            const int barId = barIdOf(widget);
            if (barId != 0) {
                // The option is const, so the colour goes into a copy and Fusion draws icon and
                // text with it. Both text roles are set, so the result does not depend on which
                // one the base style reads.
                QStyleOptionToolButton copy(*tb);
                const bool highlighted = tb->state & (State_MouseOver | State_Sunken | State_On);
                const QColor text = ControlTextColor(barId, CommandBar::ControlTagOf(widget), highlighted,
                                                     tb->state & State_Enabled);
                copy.palette.setColor(QPalette::ButtonText, text);
                copy.palette.setColor(QPalette::WindowText, text);
                QProxyStyle::drawControl(element, &copy, painter, widget);
                return;
            }
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

// Draws the highlight and the check mark itself, then gives the base style a copy of the option
// without either, for the icon, text and shortcut. Separators skip the custom part and go to the
// base style unchanged.
void CToolBarBackgroundTheme::drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!mi) {
        QProxyStyle::drawControl(CE_MenuItem, option, painter, widget);
        return;
    }
    QStyleOptionMenuItem copy(*mi);
    const bool enabled = mi->state & State_Enabled;
    const bool selected = mi->state & State_Selected;
    const bool checked = mi->checkType != QStyleOptionMenuItem::NotCheckable && mi->checked;
    ThemeResourceImages& images = ThemeResourceImages::instance();
    if (mi->menuItemType != QStyleOptionMenuItem::Separator) {
        const bool tall = mi->rect.height() >= 33;
        // A disabled item is highlighted only during keyboard navigation, and then with the strip
        // for disabled items.
        if (selected && (enabled || (mi->state & State_KeyboardFocusChange))) {
            const QString name = enabled ? (tall ? QStringLiteral("MENUSELECTEDITEM54") : QStringLiteral("MENUSELECTEDITEM22"))
                                         : (tall ? QStringLiteral("MENUSELECTEDDISABLEDITEM54")
                                                 : QStringLiteral("MENUSELECTEDDISABLEDITEM22"));
            // One pixel is left free on each side, where the menu's frame runs.
            DrawThemeImage(painter, mi->rect.adjusted(1, 0, -1, 0), images.image(name), 0, 1, QMargins(4, 4, 4, 4));
        }
        if (checked) {
            // Centred vertically: in an item 22 high the box starts (22 - 18) / 2 = 2 pixels below
            // the top.
            const QRect box(mi->rect.left() + 2, mi->rect.top() + (mi->rect.height() - 18) / 2, 18, 18);
            DrawThemeImage(painter, box, images.image(QStringLiteral("MENUCHECKEDITEM")), enabled ? 0 : 1, 2,
                           QMargins(4, 4, 4, 4));
            // An item with an icon keeps the box as its only check mark, since a tick would
            // collide with the icon.
            if (mi->icon.isNull()) {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(QPen(enabled ? QColor(Qt::black) : m_disabledText, 1.6));
                // For a box at (2, 2) the tick runs from (7, 10) down to (10, 14) and up to (15,
                // 7).
                painter->drawPolyline(QPolygonF({QPointF(box.left() + 5, box.center().y()),
                                                 QPointF(box.left() + 8, box.bottom() - 5),
                                                 QPointF(box.right() - 4, box.top() + 5)}));
                painter->restore();
            }
        }
        // Left in place, these would make the base style paint its own selection and check mark
        // over the ones drawn above.
        copy.state &= ~State_Selected;
        copy.checked = false;
        copy.checkType = QStyleOptionMenuItem::NotCheckable;
        if (selected)
            copy.palette.setColor(QPalette::Text, m_menuSelectedText);
        copy.palette.setColor(QPalette::Window, Qt::transparent);
    }
    QProxyStyle::drawControl(CE_MenuItem, &copy, painter, widget);
}

void CToolBarBackgroundTheme::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                                 QPainter* painter, const QWidget* widget) const
{
    const int barId = barIdOf(widget);
    if (control == CC_ComboBox && barId == BAR_DARK_PANE && CommandBar::ControlTagOf(widget) == TAG_ADDRESS_BOX) {
        // Remembered so that the navigation buttons beside it take its height.
        const QRect r = widget->rect();
        // Kept in the parent's coordinates, which the navigation buttons can convert to their own.
        // Until the address box has been painted once the height is 0 and the buttons use their
        // full rectangle.
        m_addressExtent = QRect(widget->mapTo(widget->parentWidget(), r.topLeft()), r.size());
    }
    if (control == CC_ToolButton && barId == BAR_DARK_PANE && CommandBar::ControlTagOf(widget) == TAG_NAVIGATION) {
        QRect box = option->rect;
        if (m_addressExtent.height() > 0 && widget && widget->parentWidget()) {
            // Converts the address box's top into this button's coordinates. With the address box
            // at y 6 and 22 high, and a button at y 2 and 30 high in the same parent, top is 4 and
            // the box covers rows 4 to 25. The limits keep it inside the button.
            const int top = widget->mapFrom(widget->parentWidget(), m_addressExtent.topLeft()).y();
            box.setTop(std::max(box.top(), top));
            box.setBottom(std::min(box.bottom(), top + m_addressExtent.height() - 1));
        }
        painter->fillRect(box, QColor(179, 199, 225));
        // The inner fill leaves one pixel of the darker colour at the top, right and bottom but
        // none on the left, so adjacent buttons get a single line between them.
        painter->fillRect(QRect(box.left(), box.top() + 1, box.width() - 1, box.height() - 2), QColor(234, 242, 251));
    }
    // Runs after the fills above, so that the button's highlight and label, which come back
    // through drawPrimitive and drawControl, lie on top of them.
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

} // namespace shell
