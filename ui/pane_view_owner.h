// What a pane view asks of the frame it sits in: the frame's class name, which keys the view's
// bar profiles. The mode frames implement it; the UI layer knows no frame.
#pragma once

#include <QString>

namespace shell {

class PaneViewOwner {
public:
    virtual ~PaneViewOwner() = default;
    // "CFrameRSS".
    virtual QString GetRuntimeClassName() const = 0;
};

} // namespace shell
