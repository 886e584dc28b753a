// What a pane view asks of the frame it sits in: the frame's class name, which keys the view's
// bar profiles. The frames implement it, so the UI layer needs to know none of them.
#pragma once

#include <QString>

namespace shell {

class PaneViewOwner {
public:
    virtual ~PaneViewOwner() = default;
    virtual QString GetRuntimeClassName() const = 0;
};

} // namespace shell
