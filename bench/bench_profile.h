// The profile the program benches start from: the default one, loaded, with its first runs done
// and nothing refreshed unasked. Callers add their own settings and save.
#pragma once

#include "core/config_data_manager.h"
#include "core/settings.h"

namespace benchsupport {

inline core::ConfigDataManager* loadProfileWithFirstRunsDone()
{
    auto* manager = core::GetConfigDataManager();
    manager->LoadAll();
    core::settings().root.GESEARCHFIRST = 0;
    core::settings().root.GQUICKGUIDE = 0;
    core::settings().rss.UPTALL = 0;
    core::settings().rss.AUTOUPT = 0;
    return manager;
}

} // namespace benchsupport
