// What a restart keeps of the channel tree beyond the pane layout: the folders left open, the
// node selected and the item focused in the news list. Stored in the settings at the close,
// put back once the tree has loaded; nodes and items gone since are passed over.
#pragma once

namespace newsviews {

class CViewRssTree;
class CViewRssReport;

void SaveNewsTreeState(const CViewRssTree* tree, const CViewRssReport* list);
// False when nothing was kept (the tree stays as the store's folder flags open it).
bool RestoreNewsTreeState(CViewRssTree* tree, CViewRssReport* list);

} // namespace newsviews
