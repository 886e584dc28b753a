// The program's look of its command bars, as a proxy style over the platform style plus a small
// style sheet: the dark banner behind the menu bar and the mode tabs with the strip in the
// colour of the active mode, light grey-blue tree-pane toolbars (bar id 104), glossy black
// browser and player toolbars (105), and button and menu highlights from the named images of
// the theme image library. Bars and controls are told apart by their bar id and control tag
// (ui/command_bars.h); a QMenuBar or QToolBar may carry the bar id as property "barId".
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QProxyStyle>

#include <functional>

namespace shell {

class CToolBarBackgroundTheme : public QProxyStyle {
    Q_OBJECT

public:
    CToolBarBackgroundTheme(int tabButtonWidth, int tabButtonHeight);
    ~CToolBarBackgroundTheme() override;

    // The current command-bar theme: installs it as the application's style with its
    // style sheet (the application owns it from then on).
    static void SetCurrent(CToolBarBackgroundTheme* theme);
    static CToolBarBackgroundTheme* Current();

    int GetTabButtonWidth() const { return m_tabButtonWidth; }
    int GetTabButtonHeight() const { return m_tabButtonHeight; }
    // The top dock bar that holds the mode tabs: it gets the banner with the logo.
    void SetDockBarWindow(QWidget* dockBar) { m_dockBar = dockBar; }
    QWidget* GetDockBarWindow() const { return m_dockBar; }
    // Height of the menu bar's buttons: the tab bar continues the banner from that row.
    void SetMenuBarHeight(int height) { m_menuBarHeight = height; }
    int GetMenuBarHeight() const { return m_menuBarHeight; }
    // Told after a dock bar was painted (the main window re-places its tip button there).
    void SetDockBarPainted(std::function<void(QWidget* dockBar)> callback) { m_dockBarPainted = std::move(callback); }

    // Reloads the banner tile and the logo and sets the theme's colours.
    void RefreshMetrics();

    // Backgrounds, for widgets that paint a dock bar or a bar of their own.
    void FillDockBar(QPainter* p, QWidget* dockBar, const QRect& rect) const;
    void FillCommandBar(QPainter* p, int barId, const QRect& rect) const;

    // Which cell of a four-cell highlight image a control gets; -1 for none. `selected` and
    // `pressed` are 0 (no), 1 (yes), 2 or 3 (the keyboard's variants).
    static int HighlightCell(bool enabled, bool poppedUp, bool checked, int selected, int pressed);
    // The highlight image of a control on a bar: by bar id, else by the control's height.
    static QString HighlightImageName(int barId, int height);

    // Text colour of a control on a bar: white on highlighted controls, labels black on the
    // light bars and white on the black ones, otherwise by the bar's background.
    QColor ControlTextColor(int barId, int tag, bool highlighted, bool enabled) const;

    // The extent of the last address box drawn on a 105 bar, in that bar's coordinates.
    QRect GetAddressComboExtent() const { return m_addressExtent; }

    const QImage& bannerTile() const { return m_bannerTile; }
    const QImage& logo() const { return m_logo; }

    // QStyle
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

    static QString StyleSheet();

    // Colours of the theme.
    QColor m_disabledText = QColor(125, 125, 125);
    QColor m_separator = QColor(90, 90, 90);
    QColor m_menuSelectedText = Qt::black;

private:
    static int barIdOf(const QWidget* w);
    void drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;

    int m_tabButtonWidth;
    int m_tabButtonHeight;
    QPointer<QWidget> m_dockBar;
    int m_menuBarHeight = 0;
    QImage m_bannerTile;
    QImage m_logo;
    mutable QRect m_addressExtent;
    std::function<void(QWidget*)> m_dockBarPainted;
};

} // namespace shell
