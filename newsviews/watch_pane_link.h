// What the purge dialogs need of the keyword-watch pane. The pane implements it; it names
// watches by id, so a watch deleted meanwhile is merely not found. UI thread only.
#pragma once

namespace newsviews {

class WatchPaneLink {
public:
    enum Selection : int { SELECTED_NONE = 0, SELECTED_ROOT = 1, SELECTED_WATCH = 2 };

    virtual ~WatchPaneLink() = default;
    // What the pane's tree has selected; for a watch also its id.
    virtual int SelectedNode(int* watchId) const = 0;
    // Shows the watch's items in the news list (nothing when it is gone).
    virtual void ShowWatch(int watchId) = 0;
    // Selects the root and shows its summary.
    virtual void ShowRoot() = 0;
    // Relabels one watch, or every watch, from the model's counts.
    virtual void RelabelWatch(int watchId) = 0;
    virtual void RelabelAllWatches() = 0;
};

} // namespace newsviews
