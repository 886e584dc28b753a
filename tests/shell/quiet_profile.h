// A profile for tests that start the program: the first run is done, no guide comes first and
// nothing is refreshed unasked, with empty news, watch and library stores.
#pragma once

#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/settings.h"

#include <gtest/gtest.h>

namespace testsupport {

// Use as ASSERT_NO_FATAL_FAILURE(MakeQuietProfile()).
inline void MakeQuietProfile()
{
    auto* manager = core::GetConfigDataManager();
    manager->LoadAll();
    core::settings().root.GESEARCHFIRST = 0;
    core::settings().root.GQUICKGUIDE = 0; // the guide would come first, window-modal
    core::settings().rss.UPTALL = 0;
    core::settings().rss.AUTOUPT = 0;
    ASSERT_TRUE(manager->SaveAll());
    ASSERT_TRUE(core::CreateRssDb());
    ASSERT_TRUE(core::CreateWatchDb());
    ASSERT_TRUE(core::CreateRptDb());
}

} // namespace testsupport
