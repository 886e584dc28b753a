// The numeric id of a control in its dialog or bar (the ids the resources give), kept on the
// widget, so that messages and colour rules can name controls as the program always has.
#pragma once

class QWidget;

namespace shell {

void setControlId(QWidget* control, int id);
int controlId(const QWidget* control); // 0 when none was set

} // namespace shell
