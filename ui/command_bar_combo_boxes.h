// The combo boxes that the list and browser panes put on their command bars: the filter box of
// the lists and the browser's address box, and adding a text to a box's list once.
#pragma once

#include "platform/messages.h"
#include "ui/command_bar_combo_box.h"

#include <QPointer>

namespace shell {

class CCommandBarsView;

// The filter box of the list panes.
class CComboFilterRss : public CommandBarComboBox {
    Q_OBJECT

public:
    explicit CComboFilterRss(int commandId = 0, QWidget* parent = nullptr) : CommandBarComboBox(commandId, parent) {}
};

// What the address box needs of the browser's web view.
class AddressBoxWebView {
public:
    virtual ~AddressBoxWebView();
    // The mark the item views also set before they navigate: this navigation is the program's.
    virtual void MarkNavigatingOnOwnBehalf() = 0;
    // The browser pane the web view reports to.
    virtual platform::ReceiverHandle ReportTarget() const = 0;
};

// The browser pane's address box (tag 1004): a navigation by Enter or by the list disables the
// detect-feed button first; the first edit swaps two buttons of the pane's bar.
class CComboUrlAddress : public CommandBarComboBox {
    Q_OBJECT

public:
    static constexpr std::uint32_t WM_NO_FEEDS_DETECTED = 0x0400 + 4115; // 5139
    static constexpr int ID_BUTTON_HIDDEN_ON_EDIT = 32833;
    static constexpr int ID_BUTTON_SHOWN_ON_EDIT = 33017;

    explicit CComboUrlAddress(int commandId = 0, QWidget* parent = nullptr);

    void SetWebView(AddressBoxWebView* view) { m_webView = view; }
    AddressBoxWebView* GetWebView() const { return m_webView; }
    void SetPane(CCommandBarsView* pane);
    CCommandBarsView* GetPane() const;
    QWidget* GetLastFocus() const { return m_lastFocus; }
    QWidget* GetLastEdit() const { return m_lastEdit; }
    bool AreButtonsSwapped() const { return m_buttonsSwapped; }
    bool IsSelected() const { return m_selected; }

protected:
    void OnKeyPressed(int key) override;
    void OnSelChanged() override;
    void OnEditChanged() override;
    void OnSetFocus(QWidget* previous) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void markOwnNavigation();

    AddressBoxWebView* m_webView = nullptr;
    QPointer<QWidget> m_lastFocus;
    QPointer<QWidget> m_lastEdit;
    QPointer<QObject> m_pane;
    bool m_buttonsSwapped = false;
    bool m_selected = false;
};

// Appends the text to the box's list unless an entry equals it (letter case aside).
bool AddComboBoxItemIfAbsent(const QString& text, QComboBox* combo);

} // namespace shell
