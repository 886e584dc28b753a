/*
 * Paints a dialog's background as a vertical gradient and recolours the controls that lie on it.
 * Colours reach a control by two paths: showEvent goes over the descendants that exist when the
 * page is shown, and the ChildPolished event catches a direct child when Qt polishes it. Both end
 * in ApplyControlColors, which gives the same result however often it runs on a control.
 */
#include "ui/grad_dialog.h"

#include "ui/control_id.h"
#include "ui/theme_looks.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QLabel>
#include <QPainter>

namespace shell {

CGradDialog::CGradDialog(QWidget* parent) : QDialog(parent), m_buttonTheme(std::make_shared<CAquaButtonTheme>())
{
    m_buttonTheme->borderColor = QColor(100, 99, 110);
}

void CGradDialog::SetGradientRect(const QRect& rect)
{
    m_gradientRect = rect;
    update();
}

void CGradDialog::SetWholeArea(bool whole)
{
    m_wholeArea = whole;
    update();
}

void CGradDialog::Reposition()
{
    // Changing a window flag hides the widget and can move it, so the geometry is read first, put
    // back afterwards, and show() comes last.
    const QRect r = geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setGeometry(r);
    show();
}

void CGradDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect g = rect();
    if (!m_wholeArea) {
        // The grey goes on first because the gradient then covers only its own rectangle.
        p.fillRect(rect(), QColor(128, 126, 127));
        g = m_gradientRect;
    }
    looks::fillVerticalGradient(&p, g, QColor(26, 26, 26), QColor(129, 127, 128));
}

void CGradDialog::ApplyControlColors(QWidget* control)
{
    if (!control || controlId(control) == kUncolouredControlId)
        return;
    if (qobject_cast<CAquaButton*>(control)) {
        control->setAutoFillBackground(false); // it paints its own face
        return;
    }
    if (qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control)) {
        // The palette is changed on a copy and set back, since palette() gives read-only access.
        QPalette pal = control->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        pal.setColor(QPalette::ButtonText, Qt::white);
        pal.setColor(QPalette::Text, Qt::white);
        control->setPalette(pal);
        control->setAutoFillBackground(false);
        control->setAttribute(Qt::WA_TranslucentBackground, false);
    }
}

void CGradDialog::showEvent(QShowEvent* event)
{
    for (QWidget* w : findChildren<QWidget*>())
        ApplyControlColors(w);
    QDialog::showEvent(event);
}

bool CGradDialog::event(QEvent* event)
{
    if (event->type() == QEvent::ChildPolished)
        if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            ApplyControlColors(w);
    return QDialog::event(event);
}

} // namespace shell
