// The mode codes shared by the shell and the views, and the one question every painter of the
// mode strip asks: which mode is active. The main window answers it once it exists.
#pragma once

#include <functional>

namespace shell {

enum ModeCode : unsigned { MODE_NONE = 0, MODE_NEWS = 1, MODE_PODCAST = 2, MODE_SEARCH = 3, MODE_LIBRARY = 4 };

// The mode of the active frame of the main window; MODE_NONE while nobody answers.
unsigned GetActiveModeCode();

// Installs the answer (the main window's active frame); an empty function removes it.
void SetActiveModeSource(std::function<unsigned()> source);

} // namespace shell
