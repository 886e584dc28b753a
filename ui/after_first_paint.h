// Work that may wait until a window has been painted: the program's first window is drawn
// before the heavier parts behind it (the browser engine) start.
#pragma once

#include <functional>

class QWidget;

namespace coreui {

// Runs `work` once the window that holds `widget` has painted something (the first paint
// after this call), as soon as that paint is over. Nothing runs when the widget is gone by
// then. The widget may still be on its way into its window when this is called.
void RunAfterFirstPaint(QWidget* widget, std::function<void()> work);

} // namespace coreui
