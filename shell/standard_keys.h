// The program's standard keys: one table, handed to the command-bar layer at start, from which
// the main window and every pane view take the keys of their own commands.
#pragma once

#include "ui/command_bars.h"

namespace shell {

QList<CommandBars::StandardKey> StandardKeyTable();
// Makes the table the one the command bars use.
void InstallStandardKeys();

} // namespace shell
