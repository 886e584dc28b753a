#include "ui/dir_button.h"

#include <QMouseEvent>

namespace shell {

CDirButton::CDirButton(const QString& text, QWidget* parent) : CColorButton(text, parent)
{
    connect(this, &QAbstractButton::clicked, this, &CDirButton::confirm);
}

void CDirButton::confirm()
{
    if (m_disabledFlag)
        return;
    if (m_owner)
        m_owner.send(WM_DIRBUTTON_CLICKED, 0, 0);
}

void CDirButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        CColorButton::mousePressEvent(event);
        return;
    }
    // Not passed on: the button never sees the release, so one press is one confirmation.
    event->accept();
    confirm();
}

} // namespace shell
