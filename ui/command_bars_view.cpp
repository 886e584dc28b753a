#include "ui/command_bars_view.h"

#include "ui/command_bars.h"
#include "ui/pane_view_owner.h"

#include <QEvent>

namespace shell {

namespace {
QString classNameOf(const QObject* o)
{
    if (!o)
        return QString();
    if (auto* frame = dynamic_cast<const PaneViewOwner*>(o))
        return frame->GetRuntimeClassName();
    QString name = QString::fromLatin1(o->metaObject()->className());
    const int colon = name.lastIndexOf(QLatin1Char(':'));
    return colon >= 0 ? name.mid(colon + 1) : name;
}
} // namespace

CCommandBarsView::CCommandBarsView(QWidget* parent) : QMainWindow(parent)
{
    setWindowFlags(Qt::Widget); // a plain child window, not a window of its own
    m_commandBars = new CommandBars(this);
    setContextMenuPolicy(Qt::NoContextMenu); // no bar menu on the toolbars
}

CCommandBarsView::~CCommandBarsView()
{
    OnDestroyView();
}

void CCommandBarsView::SetOwnerFrame(QWidget* frame)
{
    m_ownerFrame = frame;
    m_frameClassName = classNameOf(frame);
}

void CCommandBarsView::SetInnerControl(QWidget* control)
{
    m_innerControl = control;
    if (control) {
        // A control already inside the view's central widget stays there: replacing the central
        // widget would delete the old one, and with it whatever else it holds (the browser
        // pane's status bar under its view).
        if (!centralWidget() || !centralWidget()->isAncestorOf(control))
            setCentralWidget(control);
        setFocusProxy(control);
    }
}

QString CCommandBarsView::GetRuntimeClassName() const
{
    if (m_className.isEmpty())
        return classNameOf(this);
    return m_className;
}

QString CCommandBarsView::GetPaneProfile() const
{
    QString frame = m_frameClassName;
    if (frame.isEmpty())
        frame = classNameOf(parentWidget());
    return QStringLiteral("Interface\\CommandBars\\%1\\%2").arg(frame, GetRuntimeClassName());
}

void CCommandBarsView::ReloadCommandBars()
{
    for (CommandBar* bar : m_commandBars->toolBars()) {
        bar->updateGeometry();
        bar->update();
        bar->setVisible(true);
    }
    LoadPaneDefaultCommandBars(this);
    m_commandBars->ApplyStandardKeys(GetRuntimeClassName());
}

void CCommandBarsView::OnDestroyView()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Only a view that was created as a pane view has profiles.
    if (!m_className.isEmpty())
        SavePaneCommandBars(this);
}

void LoadPaneCommandBars(CCommandBarsView* view)
{
    view->LoadStateFromXml(view->GetPaneProfile(), view->GetProfileName());
}

void SavePaneCommandBars(CCommandBarsView* view)
{
    view->SaveStateToXml(view->GetPaneProfile(), view->GetProfileName());
}

void LoadPaneDefaultCommandBars(CCommandBarsView* view)
{
    view->LoadStateFromXml(view->GetPaneProfile() + QStringLiteral("_default"), view->GetProfileName());
}

void SavePaneDefaultCommandBars(CCommandBarsView* view)
{
    view->SaveStateToXml(view->GetPaneProfile() + QStringLiteral("_default"), view->GetProfileName());
}

void CreatePaneView(CCommandBarsView* view, QWidget* frame)
{
    if (!view)
        return;
    if (frame && !view->parentWidget())
        view->setParent(frame);
    view->SetOwnerFrame(frame);
    // Fixed now, so that the profile is still known while the view is destroyed.
    view->m_className = classNameOf(view);
    view->CreateCommandBars();
    view->GetCommandBars()->ApplyStandardKeys(view->m_className);
    SavePaneDefaultCommandBars(view);
    LoadPaneCommandBars(view);
    view->GetCommandBars()->ApplyStandardKeys(view->m_className);
}

void PlaceViewPopup(CommandBar* first, CCommandBarsView* view, CommandBar* second)
{
    if (!first || !view || !second || first == second)
        return;
    // Appended to the first bar's area without a break: the two share its row (or its column
    // when the first stands at the left or right).
    const Qt::ToolBarArea area = view->toolBarArea(first);
    view->removeToolBarBreak(second);
    view->addToolBar(area, second);
    second->show();
}

} // namespace shell
