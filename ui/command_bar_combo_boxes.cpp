/*
 * Connects the address box to the browser pane around it. Enter and a list choice run the box's
 * command through the base class and mark the navigation on the web view, while the first edit
 * swaps a pair of buttons on a bar of the pane. The web view and the pane are set from outside,
 * and without them those steps are skipped.
 */
#include "ui/command_bar_combo_boxes.h"

#include "ui/command_bars.h"
#include "ui/command_bars_view.h"

#include <QLineEdit>

namespace shell {

AddressBoxWebView::~AddressBoxWebView() = default;

CComboUrlAddress::CComboUrlAddress(int commandId, QWidget* parent) : CommandBarComboBox(commandId, parent)
{
    setProperty("controlTag", TAG_ADDRESS_BOX);
    // The box does not complete what is typed from its list.
    setCompleter(nullptr);
}

void CComboUrlAddress::SetPane(CCommandBarsView* pane)
{
    m_pane = pane;
}

CCommandBarsView* CComboUrlAddress::GetPane() const
{
    // The pointer turns null when the pane is destroyed, and the cast passes null on, so callers
    // must test the result.
    return qobject_cast<CCommandBarsView*>(m_pane.data());
}

void CComboUrlAddress::markOwnNavigation()
{
    if (!m_webView)
        return;
    m_webView->MarkNavigatingOnOwnBehalf();
    if (platform::ReceiverHandle target = m_webView->ReportTarget())
        target.send(WM_NO_FEEDS_DETECTED, 0, 0);
}

void CComboUrlAddress::OnKeyPressed(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        markOwnNavigation();
    CommandBarComboBox::OnKeyPressed(key);
}

void CComboUrlAddress::OnSelChanged()
{
    CommandBarComboBox::OnSelChanged();
    markOwnNavigation();
}

void CComboUrlAddress::OnEditChanged()
{
    if (m_buttonsSwapped)
        return;
    if (CCommandBarsView* pane = GetPane())
        if (CommandBars* bars = pane->GetCommandBars())
            for (CommandBar* bar : bars->toolBars()) {
                QAction* hide = bar->FindControl(ID_BUTTON_HIDDEN_ON_EDIT);
                QAction* show = bar->FindControl(ID_BUTTON_SHOWN_ON_EDIT);
                // Both buttons must sit on the same bar; a bar with just one of them is left as it
                // is.
                if (hide && show) {
                    hide->setVisible(false);
                    show->setVisible(true);
                    break;
                }
            }
    // Once per box, whether or not the buttons were there.
    m_buttonsSwapped = true;
}

void CComboUrlAddress::OnSetFocus(QWidget* previous)
{
    m_lastFocus = previous;
    m_lastEdit = lineEdit();
    m_selected = true;
    update();
}

void CComboUrlAddress::focusOutEvent(QFocusEvent* event)
{
    m_selected = false;
    CommandBarComboBox::focusOutEvent(event);
}

bool AddComboBoxItemIfAbsent(const QString& text, QComboBox* combo)
{
    if (!combo)
        return false;
    // This flag compares whole texts without regard to case: with News in the list, news is
    // refused.
    if (combo->findText(text, Qt::MatchFixedString) >= 0)
        return false;
    combo->addItem(text);
    return true;
}

} // namespace shell
