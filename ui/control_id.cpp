/*
 * Keeps the number in the widget's dynamic property "controlId"; a null control is ignored or
 * reads as 0.
 */
#include "ui/control_id.h"

#include <QVariant>
#include <QWidget>

namespace shell {

void setControlId(QWidget* control, int id)
{
    if (control)
        control->setProperty("controlId", id);
}

int controlId(const QWidget* control)
{
    return control ? control->property("controlId").toInt() : 0;
}

} // namespace shell
