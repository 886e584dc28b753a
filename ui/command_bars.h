// The command bars of a window (the menu bar aside): toolbars with the program's bar ids and
// toolbar ids, controls identified by command ids and tagged for the paint theme, keyboard
// shortcuts by command id and a few options, with their state saved and loaded as a whole.
// Commands run through CommandBars::commandExecuted.
#pragma once

#include <QAction>
#include <QHash>
#include <QIcon>
#include <QKeySequence>
#include <QMap>
#include <QObject>
#include <QToolBar>

class QMainWindow;

namespace shell {

class CommandBars;

// Bar ids read by the paint theme.
enum CommandBarId : int {
    BAR_TAB_BUTTONS = 101,
    BAR_MENU = 102,
    BAR_TIP_BUTTON = 103,
    BAR_TREE_PANE = 104,
    BAR_DARK_PANE = 105, // browser, editor and podcast toolbars
    BAR_BANNER = 106,
};

// Control tags read by the paint theme.
enum ControlTag : int {
    TAG_LABEL = 1002,
    TAG_NAVIGATION = 1003,
    TAG_ADDRESS_BOX = 1004,
    TAG_DROPDOWN = 1005,
};

// The icons of commands, by command id, shared by every bar.
class CommandBarImages {
public:
    static CommandBarImages& instance();
    void setIcon(int commandId, const QIcon& icon) { m_icons.insert(commandId, icon); }
    QIcon icon(int commandId) const { return m_icons.value(commandId); }
    // Registers a strip of square icons for the command ids in order.
    void setIcons(const QList<int>& commandIds, const QImage& strip, const QColor& transparent = QColor());
    void clear() { m_icons.clear(); }

private:
    QHash<int, QIcon> m_icons;
};

class CommandBar : public QToolBar {
    Q_OBJECT

public:
    CommandBar(const QString& title, CommandBars* bars, QWidget* parent);

    int GetBarID() const { return m_barId; }
    void SetBarID(int id);
    // The toolbar resource it stands for (140 channel tree, 144 browser, ...).
    int GetToolBarID() const { return m_toolBarId; }
    void SetToolBarID(int id);
    CommandBars* commandBars() const { return m_bars; }

    // A button for a command; without an icon the one registered for the command is used.
    QAction* AddButton(int id, const QString& text, const QIcon& icon = QIcon(), int tag = 0);
    QAction* AddLabel(int id, const QString& text);
    QAction* AddWidgetControl(int id, QWidget* control, int tag = 0);
    QAction* FindControl(int id) const;

    static int ControlId(const QAction* action);
    static int ControlTag(const QAction* action);
    static void SetControlTag(QAction* action, int tag);
    // The tag of a control window on a bar (its button's action, or a combo box).
    static int ControlTagOf(const QWidget* control);
    // The bar id of the bar that holds a control window, 0 when none.
    static int BarIdOf(const QWidget* control);

private:
    CommandBars* m_bars;
    int m_barId = 0;
    int m_toolBarId = 0;
};

class CommandBars : public QObject {
    Q_OBJECT

public:
    explicit CommandBars(QMainWindow* host);

    QMainWindow* host() const { return m_host; }
    CommandBar* Add(const QString& title, Qt::ToolBarArea area, int toolBarId = 0, int barId = 0);
    // The bar of that toolbar id, else of that bar id; null when none.
    CommandBar* GetToolBar(int id) const;
    QList<CommandBar*> toolBars() const { return m_bars; }
    QAction* FindControl(int id) const;
    // Runs a command as a click on its control would.
    void Execute(int id);

    // Toolbar positions and visibility.
    QByteArray SaveBarState() const;
    bool LoadBarState(const QByteArray& state);

    // Keyboard shortcuts by command id, applied to every control of that id. A command with no
    // control in the set gets a key of the host's own: window-wide on a top-level host, else
    // only while the focus is inside the host (a pane); it runs as commandExecuted.
    void SetShortcut(int commandId, const QKeySequence& keys);
    QMap<int, QKeySequence> shortcuts() const { return m_shortcuts; }
    void SetShortcuts(const QMap<int, QKeySequence>& shortcuts);

    // The program's standard keys, one table for every set: each entry names the window class
    // whose set carries it ("CMainFrame", "CViewRssTree", ...). A key may run several commands
    // of one owner (each ignores what does not apply to the selection).
    struct StandardKey {
        QString owner;
        int commandId = 0;
        QKeySequence keys;
    };
    static void SetStandardKeys(const QList<StandardKey>& table);
    static QList<StandardKey> StandardKeys();
    // The standard key of a command whoever carries it (menus show it); empty when none.
    static QKeySequence StandardKeyOf(int commandId);
    // A menu entry's text with the command's standard key after a tab, as menus show keys.
    static QString TextWithStandardKey(int commandId, const QString& text);
    // Gives the set the owner's standard keys that it has no key of its own for, so a state
    // saved before a key existed does not take the key away.
    void ApplyStandardKeys(const QString& owner);
    // The actions that carry the keys of commands without a control.
    QList<QAction*> keyActions() const { return m_keyActions; }

    // Options of the set.
    struct Options {
        bool showToolTips = true;
        bool largeIcons = false;
        bool operator==(const Options& o) const = default;
    };
    Options options() const { return m_options; }
    void SetOptions(const Options& options);

    // Texts of the shortcuts ("32786=Ctrl+F;...") and options ("ToolTips=1;LargeIcons=0").
    QString ShortcutsText() const;
    bool LoadShortcutsText(const QString& text);
    QString OptionsText() const;
    bool LoadOptionsText(const QString& text);

signals:
    void commandExecuted(int id);

private:
    friend class CommandBar;
    void controlAdded(QAction* action);
    void applyShortcuts();
    void applyOptions();

    QMainWindow* m_host;
    QList<CommandBar*> m_bars;
    QMap<int, QKeySequence> m_shortcuts;
    QList<QAction*> m_keyActions;
    Options m_options;
};

} // namespace shell
