#include "shell/frames/base_frame.h"

#include "platform/paths.h"
#include "platform/registry.h"
#include "ui/command_bars_view.h"
#include "shell/frames/docking_pane.h"
#include "shell/frames/layout_manager.h"
#include "ui/layout_xml_file.h"

#include <QHideEvent>
#include <QShowEvent>

#include <atomic>

namespace shell {

namespace {
const QString kFullWin = QStringLiteral("FullWin");
const QString kLayoutValue = QStringLiteral("Layout");
std::atomic<int> g_layoutWrites{0};
std::atomic<int> g_layoutApplies{0};
} // namespace

int BaseFrame::LayoutWrites() { return g_layoutWrites.load(); }
int BaseFrame::LayoutApplies() { return g_layoutApplies.load(); }

BaseFrame::BaseFrame(QWidget* parent) : QMainWindow(parent)
{
    // A QMainWindow is made a window; a mode frame is a child of the main window.
    setWindowFlags(Qt::Widget);
    m_paneManager = new DockingPaneManager(this);
    m_paneManager->setNotifyHandler(
        [this](int code, DockingPaneNotification& data) { return OnDockingPaneNotify(code, data); });
}

BaseFrame::~BaseFrame()
{
    // As the window is destroyed: the frame's own layout first, then every pane view its bars
    // (while the views are whole), then the layout manager writes its pane mode back.
    if (m_created) {
        BaseFrame::SaveClassLayout();
        for (CCommandBarsView* view : findChildren<CCommandBarsView*>())
            view->OnDestroyView();
    }
    m_paneManager->setNotifyHandler({});
    // The pane manager watches this window's hide; the widget's own teardown hides it after
    // the main-window part is gone, when the manager must not look at the docks any more.
    removeEventFilter(m_paneManager);
    m_layoutManager.reset();
}

bool BaseFrame::Create()
{
    if (m_created || m_creating)
        return m_created;
    m_creating = true;
    m_className = GetRuntimeClassName();
    m_created = OnCreate();
    m_creating = false;
    return m_created;
}

bool BaseFrame::OnCreate()
{
    m_paneManager->install();
    return true;
}

void BaseFrame::SetLayoutManager(std::unique_ptr<LayoutManager> manager)
{
    m_layoutManager.reset();
    m_layoutManager = std::move(manager);
}

QString BaseFrame::GetRuntimeClassName() const
{
    if (!m_className.isEmpty())
        return m_className;
    QString name = QString::fromLatin1(metaObject()->className());
    const int colon = name.lastIndexOf(QLatin1Char(':'));
    return colon >= 0 ? name.mid(colon + 1) : name;
}

QString BaseFrame::PresetLayoutPath(int paneMode)
{
    return QStringLiteral("%1/%2/%3.%4")
        .arg(platform::programDataFolder(), QStringLiteral("config/Layout"), LayoutManager::GetPaneModeName(paneMode),
             QStringLiteral("layout"));
}

QString BaseFrame::LayoutRegistryKey(const QString& section)
{
    return QStringLiteral("Software\\Zemtu\\Zemtu2\\DockingPaneLayouts\\") + section;
}

QString BaseFrame::GetCommandBarsName() const
{
    return QString();
}

void BaseFrame::ShowClosedPanes()
{
    for (DockingPane* p : m_paneManager->panes())
        if (p->isClosed())
            m_paneManager->showPane(p, true);
}

bool BaseFrame::GetLayoutFilePath(int paneMode)
{
    if (!m_layoutManager)
        return false;
    if (!LoadLayout(GetRuntimeClassName(), PresetLayoutPath(paneMode)))
        return false;
    m_layoutManager->SetCurrentPaneMode(paneMode);
    return true;
}

bool BaseFrame::LoadClassLayout()
{
    return LoadLayout(GetRuntimeClassName(), GetCommandBarsName());
}

bool BaseFrame::SaveClassLayout()
{
    return SaveLayout(GetRuntimeClassName(), GetCommandBarsName());
}

QWidget* BaseFrame::AttachPaneContent(DockingPane*)
{
    return nullptr;
}

void BaseFrame::RestoreFullWinLayout()
{
    if (m_layoutManager)
        m_layoutManager->OnPaneCommand(LayoutManager::ACTION_REMEMBER_PANES, 0);
    LoadFullWinLayout();
    if (m_layoutManager)
        m_layoutManager->OnPaneCommand(LayoutManager::ACTION_REAPPLY_PANES, 0);
}

bool BaseFrame::LoadFullWinLayout()
{
    return LoadLayout(kFullWin + GetRuntimeClassName(), GetCommandBarsName());
}

bool BaseFrame::SaveFullWinLayout()
{
    return SaveLayout(kFullWin + GetRuntimeClassName(), GetCommandBarsName());
}

void BaseFrame::ClosePanes(const QList<int>& keep)
{
    for (DockingPane* p : m_paneManager->panes())
        if (!keep.contains(p->id()) && !p->isAutoHidden())
            m_paneManager->closePane(p);
}

bool BaseFrame::AnyPaneClosed(int n) const
{
    int open = 0;
    for (const DockingPane* p : m_paneManager->panes())
        if (!p->isClosed())
            ++open;
    return open <= n;
}

bool BaseFrame::SaveLayout(const QString& section, const QString& profile)
{
    if (!m_paneManager->isInstalled() || section.isEmpty())
        return false;
    const DockingLayout layout = m_paneManager->layout();
    if (profile.isEmpty()) {
        const QString text = layout.toText();
        // Every change of mode saves the frame it leaves: an unchanged layout is not written again.
        if (auto stored = platform::registry::Key::open(platform::registry::Root::CurrentUser, LayoutRegistryKey(section))) {
            QString old;
            if (stored->readString(kLayoutValue, old) && old == text)
                return true;
        }
        auto key = platform::registry::Key::create(platform::registry::Root::CurrentUser, LayoutRegistryKey(section));
        if (!key || !key->writeString(kLayoutValue, text))
            return false;
        ++g_layoutWrites;
        return true;
    }
    LayoutXmlFile file;
    if (!file.open(profile))
        return false; // not a layout file of ours: left as it is
    const QString sectionName = xmlSectionName(QStringLiteral("XTP") + section);
    if (file.wasLoaded()) {
        const std::optional<DockingLayout> old = DockingLayout::readXml(file.section(sectionName));
        if (old && *old == layout)
            return true;
    }
    layout.writeXml(file.document(), file.replaceSection(sectionName));
    if (!file.save())
        return false;
    ++g_layoutWrites;
    return true;
}

bool BaseFrame::LoadLayout(const QString& section, const QString& profile)
{
    if (!m_paneManager->isInstalled() || section.isEmpty())
        return false;
    std::optional<DockingLayout> layout;
    if (profile.isEmpty()) {
        auto key = platform::registry::Key::open(platform::registry::Root::CurrentUser, LayoutRegistryKey(section));
        QString text;
        if (key && key->readString(kLayoutValue, text))
            layout = DockingLayout::fromText(text);
    } else {
        LayoutXmlFile file;
        if (file.open(profile) && file.wasLoaded())
            layout = DockingLayout::readXml(file.section(xmlSectionName(QStringLiteral("XTP") + section)));
    }
    if (!layout)
        return false;
    // The same layout again (a mode switch reloads what it just saved) rebuilds nothing.
    if (*layout == m_paneManager->layout())
        return true;
    if (!m_paneManager->applyLayout(*layout))
        return false;
    ++g_layoutApplies;
    return true;
}

platform::MsgResult BaseFrame::OnDockingPaneNotify(int code, DockingPaneNotification& data)
{
    switch (code) {
    case PaneNotifyShowWindow:
        if (data.pane)
            if (QWidget* content = AttachPaneContent(data.pane))
                data.pane->attach(content);
        return 1;
    case PaneNotifyClosePane:
        return AnyPaneClosed(1) ? -1 : 1;
    case PaneNotifyAction:
        if (data.action == PaneActionClosing)
            return AnyPaneClosed(1) ? -1 : 1;
        if (data.action == PaneActionAutoHide) {
            // Only this pane goes to the strip, not its whole tab group.
            m_paneManager->hidePane(data.pane);
            data.cancel = true;
        }
        return 1;
    default:
        return 0;
    }
}

void BaseFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        LoadClassLayout();
}

void BaseFrame::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (event->spontaneous())
        return;
    // Hiding a frame (a change of mode) reloads its own layout: keep the changes made while it
    // showed first, or the reload would throw them away. When the whole window goes (closing,
    // hidden to the tray) only the keeping is done: nothing may be rebuilt then.
    SaveClassLayout();
    if (window() != this && window()->isVisible())
        LoadClassLayout();
}

} // namespace shell
