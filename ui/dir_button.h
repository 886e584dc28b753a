// The button with which the user confirms the folder the folder chooser shows. It confirms on
// the press of the mouse button (so a press and drag still confirms), and on the space bar.
#pragma once

#include "platform/messages.h"
#include "ui/color_button.h"

namespace shell {

class CDirButton : public CColorButton {
    Q_OBJECT

public:
    static constexpr std::uint32_t WM_DIRBUTTON_CLICKED = 0x0400 + 275; // 1299

    explicit CDirButton(const QString& text = QString(), QWidget* parent = nullptr);

    void SetOwner(platform::ReceiverHandle owner) { m_owner = std::move(owner); }
    // Set when made; the chooser clears it once the button is in place.
    void SetDisabledFlag(bool on) { m_disabledFlag = on; }
    bool GetDisabledFlag() const { return m_disabledFlag; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void confirm();

    platform::ReceiverHandle m_owner;
    bool m_disabledFlag = true;
};

} // namespace shell
