// Connects the views that share, upload or ask for default lists to the online member service
// client, for the life of the program.
#pragma once

namespace shell {

void InstallOnlineServices();
void RemoveOnlineServices();

} // namespace shell
