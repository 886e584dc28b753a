/*
 * Keeps a window's toolbars, their controls and their keys together through command ids. A
 * CommandBar stores the id and tag as properties on each action it makes, then hands the action to
 * its CommandBars, which connects plain buttons to commandExecuted and gives the action its key.
 * Shortcuts live in one map by id, and each change to it is spread over all bars again. Bars have
 * to be added before LoadBarState, since saved positions are matched by object name.
 */
#include "ui/command_bars.h"

#include "ui/shell_images.h"
#include "ui/toolbar_background_theme.h"

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWidgetAction>

namespace shell {

namespace {
const char* const kIdProperty = "commandId";
const char* const kTagProperty = "controlTag";
constexpr int kBarStateVersion = 1;

QList<CommandBars::StandardKey>& standardKeys()
{
    static QList<CommandBars::StandardKey> table; // UI thread only
    return table;
}
} // namespace

CommandBarImages& CommandBarImages::instance()
{
    static CommandBarImages images; // UI thread only
    return images;
}

void CommandBarImages::setIcons(const QList<int>& commandIds, const QImage& strip, const QColor& transparent)
{
    const QList<QIcon> icons = SplitIconStrip(strip, transparent);
    // The shorter list sets the end: with three ids and two icons, the third id keeps whatever
    // icon it had.
    for (int i = 0; i < commandIds.size() && i < icons.size(); ++i)
        setIcon(commandIds[i], icons[i]);
}

// --- one bar -------------------------------------------------------------------------

CommandBar::CommandBar(const QString& title, CommandBars* bars, QWidget* parent) : QToolBar(title, parent), m_bars(bars)
{
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFloatable(false);
}

void CommandBar::SetBarID(int id)
{
    m_barId = id;
    setProperty("barId", id);
    // Style sheet rules that select on a property are evaluated when the widget is polished, so a
    // bar already polished must go through it again to follow the new id.
    if (testAttribute(Qt::WA_WState_Polished)) {
        style()->unpolish(this);
        style()->polish(this);
    }
    update();
}

void CommandBar::SetToolBarID(int id)
{
    m_toolBarId = id;
    // QMainWindow saves and restores toolbars by object name, so the id must be unique among the
    // host's bars and the same from run to run; 140 gives toolbar_140.
    setObjectName(QStringLiteral("toolbar_%1").arg(id));
}

QAction* CommandBar::AddButton(int id, const QString& text, const QIcon& icon, int tag)
{
    QAction* a = addAction(icon.isNull() ? CommandBarImages::instance().icon(id) : icon, text);
    a->setProperty(kIdProperty, id);
    SetControlTag(a, tag);
    if (a->icon().isNull())
        if (auto* b = qobject_cast<QToolButton*>(widgetForAction(a)))
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Comes after the id is set, because controlAdded reads it from the action and binds it into
    // the click handler.
    m_bars->controlAdded(a);
    return a;
}

namespace {
// A label on a bar: its text in the colour the bar's theme gives labels.
class BarLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        CToolBarBackgroundTheme* theme = CToolBarBackgroundTheme::Current();
        if (!theme) {
            QLabel::paintEvent(e);
            return;
        }
        QPainter p(this);
        p.setPen(theme->ControlTextColor(CommandBar::BarIdOf(this), TAG_LABEL, false, isEnabled()));
        p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, text());
    }
};
} // namespace

QAction* CommandBar::AddLabel(int id, const QString& text)
{
    auto* label = new BarLabel(text, this);
    label->setContentsMargins(4, 0, 4, 0);
    return AddWidgetControl(id, label, TAG_LABEL);
}

QAction* CommandBar::AddWidgetControl(int id, QWidget* control, int tag)
{
    // The toolbar takes ownership of the control here; the id and tag are then put on the widget
    // as well, so that ControlTagOf can start from a window rather than an action.
    QAction* a = addWidget(control);
    a->setProperty(kIdProperty, id);
    SetControlTag(a, tag);
    control->setProperty(kTagProperty, tag);
    control->setProperty(kIdProperty, id);
    m_bars->controlAdded(a);
    return a;
}

QAction* CommandBar::FindControl(int id) const
{
    for (QAction* a : actions())
        if (ControlId(a) == id)
            return a;
    return nullptr;
}

int CommandBar::ControlId(const QAction* action)
{
    return action ? action->property(kIdProperty).toInt() : 0;
}

int CommandBar::ControlTag(const QAction* action)
{
    return action ? action->property(kTagProperty).toInt() : 0;
}

void CommandBar::SetControlTag(QAction* action, int tag)
{
    if (!action)
        return;
    action->setProperty(kTagProperty, tag);
    if (auto* wa = qobject_cast<QWidgetAction*>(action))
        if (QWidget* w = wa->defaultWidget())
            w->setProperty(kTagProperty, tag);
}

int CommandBar::ControlTagOf(const QWidget* control)
{
    if (!control)
        return 0;
    if (auto* b = qobject_cast<const QToolButton*>(control))
        if (b->defaultAction())
            return ControlTag(b->defaultAction());
    // Climbs from the control to the bar, so the edit part inside a box tagged 1004 also gives
    // 1004. A property set to 0 is valid and ends the climb too.
    for (const QWidget* w = control; w && !qobject_cast<const QToolBar*>(w); w = w->parentWidget())
        if (const QVariant v = w->property(kTagProperty); v.isValid())
            return v.toInt();
    return 0;
}

int CommandBar::BarIdOf(const QWidget* control)
{
    for (const QWidget* w = control; w; w = w->parentWidget())
        if (auto* bar = qobject_cast<const QToolBar*>(w))
            return bar->property("barId").toInt();
    return 0;
}

// --- the set -------------------------------------------------------------------------

CommandBars::CommandBars(QMainWindow* host) : QObject(host), m_host(host) {}

CommandBar* CommandBars::Add(const QString& title, Qt::ToolBarArea area, int toolBarId, int barId)
{
    auto* bar = new CommandBar(title, this, m_host);
    // Without an id the bar takes its position counted from 1, so the third bar gets 3; the order
    // of Add calls must then stay fixed for saved layouts to fit.
    bar->SetToolBarID(toolBarId ? toolBarId : int(m_bars.size()) + 1);
    bar->SetBarID(barId);
    m_host->addToolBar(area, bar);
    bar->show(); // also on a host already on screen, where a new child starts hidden
    m_bars.append(bar);
    applyOptions();
    return bar;
}

CommandBar* CommandBars::GetToolBar(int id) const
{
    // All toolbar ids are tried before any bar id, so a bar whose toolbar id is 104 wins over an
    // earlier one whose bar id is 104.
    for (CommandBar* b : m_bars)
        if (b->GetToolBarID() == id)
            return b;
    for (CommandBar* b : m_bars)
        if (b->GetBarID() == id)
            return b;
    return nullptr;
}

QAction* CommandBars::FindControl(int id) const
{
    for (CommandBar* b : m_bars)
        if (QAction* a = b->FindControl(id))
            return a;
    return nullptr;
}

void CommandBars::Execute(int id)
{
    // A command without a control still runs; only a disabled control stops it, and the first one
    // found decides.
    if (QAction* a = FindControl(id); a && !a->isEnabled())
        return;
    emit commandExecuted(id);
}

void CommandBars::controlAdded(QAction* action)
{
    const int id = CommandBar::ControlId(action);
    // The action of a widget control is left unconnected: the widget runs its command itself, as
    // CommandBarComboBox does through Execute.
    if (!qobject_cast<QWidgetAction*>(action))
        connect(action, &QAction::triggered, this, [this, id] { emit commandExecuted(id); });
    if (m_shortcuts.contains(id))
        applyShortcuts(); // the key moves from the host to the control
    if (!m_options.showToolTips)
        action->setToolTip(QString());
}

QByteArray CommandBars::SaveBarState() const
{
    return m_host->saveState(kBarStateVersion);
}

bool CommandBars::LoadBarState(const QByteArray& state)
{
    return !state.isEmpty() && m_host->restoreState(state, kBarStateVersion);
}

void CommandBars::SetShortcut(int commandId, const QKeySequence& keys)
{
    if (keys.isEmpty())
        m_shortcuts.remove(commandId);
    else
        m_shortcuts.insert(commandId, keys);
    applyShortcuts();
}

void CommandBars::SetShortcuts(const QMap<int, QKeySequence>& shortcuts)
{
    m_shortcuts = shortcuts;
    applyShortcuts();
}

// Rebuilds everything from m_shortcuts, so that it can be called after any change of keys or
// controls. Controls whose id is not in the map get an empty key, which clears an old one.
void CommandBars::applyShortcuts()
{
    for (CommandBar* b : m_bars)
        for (QAction* a : b->actions())
            if (const int id = CommandBar::ControlId(a))
                a->setShortcut(m_shortcuts.value(id));

    // Commands without a control: one host action per key, running its commands in id order.
    qDeleteAll(m_keyActions);
    m_keyActions.clear();
    // Grouped because Qt treats one key on two actions in the same context as ambiguous and
    // triggers neither: ids 5 and 9 on the same key become one action that runs 5, then 9.
    QMap<QString, QList<int>> byKey;
    QMap<QString, QKeySequence> keyOf;
    for (auto it = m_shortcuts.constBegin(); it != m_shortcuts.constEnd(); ++it) {
        if (FindControl(it.key()))
            continue;
        const QString text = it.value().toString(QKeySequence::PortableText);
        byKey[text].append(it.key());
        keyOf.insert(text, it.value());
    }
    for (auto it = byKey.constBegin(); it != byKey.constEnd(); ++it) {
        auto* a = new QAction(m_host);
        a->setShortcut(keyOf.value(it.key()));
        a->setShortcutContext(m_host->isWindow() ? Qt::WindowShortcut : Qt::WidgetWithChildrenShortcut);
        const QList<int> ids = it.value();
        connect(a, &QAction::triggered, this, [this, ids] {
            for (int id : ids)
                emit commandExecuted(id);
        });
        m_host->addAction(a);
        m_keyActions.append(a);
    }
}

void CommandBars::SetStandardKeys(const QList<StandardKey>& table)
{
    standardKeys() = table;
}

QList<CommandBars::StandardKey> CommandBars::StandardKeys()
{
    return standardKeys();
}

QKeySequence CommandBars::StandardKeyOf(int commandId)
{
    for (const StandardKey& k : std::as_const(standardKeys()))
        if (k.commandId == commandId)
            return k.keys;
    return {};
}

QString CommandBars::TextWithStandardKey(int commandId, const QString& text)
{
    const QKeySequence key = StandardKeyOf(commandId);
    return key.isEmpty() ? text : text + QLatin1Char('\t') + key.toString(QKeySequence::NativeText);
}

void CommandBars::ApplyStandardKeys(const QString& owner)
{
    bool changed = false;
    for (const StandardKey& k : std::as_const(standardKeys())) {
        // A key already in the map wins, whether set earlier or taken from a previous table entry
        // for the same command, so calling this again changes nothing.
        if (k.owner != owner || k.commandId == 0 || k.keys.isEmpty() || m_shortcuts.contains(k.commandId))
            continue;
        m_shortcuts.insert(k.commandId, k.keys);
        changed = true;
    }
    if (changed)
        applyShortcuts();
}

void CommandBars::SetOptions(const Options& options)
{
    m_options = options;
    applyOptions();
}

void CommandBars::applyOptions()
{
    for (CommandBar* b : m_bars) {
        b->setIconSize(m_options.largeIcons ? QSize(32, 32) : QSize(16, 16));
        for (QAction* a : b->actions())
            if (!m_options.showToolTips)
                a->setToolTip(QString());
    }
}

QString CommandBars::ShortcutsText() const
{
    QStringList parts;
    for (auto it = m_shortcuts.constBegin(); it != m_shortcuts.constEnd(); ++it)
        parts.append(QStringLiteral("%1=%2").arg(QString::number(it.key()),
                                                 it.value().toString(QKeySequence::PortableText)));
    return parts.join(QLatin1Char(';'));
}

bool CommandBars::LoadShortcutsText(const QString& text)
{
    // Parsed into a map of its own first, so a malformed part returns false with the current keys
    // untouched. An empty text is valid and clears all keys.
    QMap<int, QKeySequence> map;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The first equals sign splits the part, so a key that is itself an equals sign survives:
        // 5=Ctrl+= gives id 5 and Ctrl+=.
        const int eq = part.indexOf(QLatin1Char('='));
        bool ok = false;
        const int id = part.left(eq).toInt(&ok);
        // Without an equals sign eq is -1 and left returns the whole part, which may well be a
        // number, so ok alone would not reject it.
        if (eq <= 0 || !ok)
            return false;
        const QKeySequence keys(part.mid(eq + 1), QKeySequence::PortableText);
        if (!keys.isEmpty())
            map.insert(id, keys);
    }
    SetShortcuts(map);
    return true;
}

QString CommandBars::OptionsText() const
{
    return QStringLiteral("ToolTips=%1;LargeIcons=%2").arg(QString::number(int(m_options.showToolTips)),
                                                           QString::number(int(m_options.largeIcons)));
}

bool CommandBars::LoadOptionsText(const QString& text)
{
    // Starts from the current options, so one the text does not name keeps its value: LargeIcons=1
    // leaves the tooltip option alone. Any value but 1 counts as off.
    Options o = m_options;
    bool any = false;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.section(QLatin1Char('='), 0, 0);
        const bool on = part.section(QLatin1Char('='), 1) == QLatin1String("1");
        if (name == QLatin1String("ToolTips")) {
            o.showToolTips = on;
            any = true;
        } else if (name == QLatin1String("LargeIcons")) {
            o.largeIcons = on;
            any = true;
        }
    }
    if (any)
        SetOptions(o);
    return any;
}

} // namespace shell
