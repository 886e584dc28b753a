// The news tree's start-up clean-up: files of the RSS folder that nothing in the tree refers to.
#pragma once

namespace news {

class RSSFolders;

// Deletes the channel files of "News/Channels" whose name no channel has, the item files of
// "News" whose name no item held in memory has, and "Watch/temp"; always from the root of the
// folder's tree. Failures are skipped.
void CleanOrphanNewsFiles(RSSFolders* folder);

} // namespace news
