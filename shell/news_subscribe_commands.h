// The main window's commands that subscribe and import news channels: the channel manager
// (32777), the news properties (32781), the default lists (32923), an OPML file (32924) or
// address (33090), and the hand-overs of a feed or OPML address. Each opens its dialog at once.
#pragma once

#include <QString>

namespace shell {

class CMainFrame;

// False when the id is not one of these commands.
bool RunNewsSubscribeCommand(CMainFrame& window, int id);
// Whether the id is one of them; they are enabled while the News frame exists.
bool IsNewsSubscribeCommand(int id);
bool NewsSubscribeCommandEnabled(const CMainFrame& window, int id);

void SubscribeNewsUrl(CMainFrame& window, const QString& url);
void ImportNewsOpmlUrl(CMainFrame& window, const QString& url);
// The OPML file command: the file, the target folder, the hidden import.
void ImportNewsOpmlFile(CMainFrame& window);

} // namespace shell
