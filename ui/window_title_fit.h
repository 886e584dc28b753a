// Window titles that the window manager can show whole: the width a title bar needs for a
// title, and a window made at least that wide.
#pragma once

#include <QString>

class QWidget;

namespace shell {

// The title in a bold form of the application's font (as most title bars draw it), beside the
// window's icon and its three buttons.
int WindowTitleWidth(const QString& title);
// Makes `window` at least as wide as its title needs; its layout may make it wider.
void FitWindowTitle(QWidget& window);

} // namespace shell
