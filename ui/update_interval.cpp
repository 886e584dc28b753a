/*
 * Two switches translate between minutes and combo index; index 1, the 30 minutes, is covered by
 * the default of the second.
 */
#include "ui/update_interval.h"

namespace coreui {

int UpdateIntervalToIndex(int minutes)
{
    switch (minutes) {
    case 30: return 1;
    case 60: return 2;
    case 120: return 3;
    case 240: return 4;
    case 480: return 5;
    case 720: return 6;
    default: return 0;
    }
}

int IndexToUpdateInterval(int index)
{
    switch (index) {
    case 0: return 0;
    case 2: return 60;
    case 3: return 120;
    case 4: return 240;
    case 5: return 480;
    case 6: return 720;
    default: return 30;
    }
}

int ComboIndexToMinutes(int comboIndex)
{
    // The cast turns -1 into a huge number, so no selection gives 0, not the default 30.
    if (static_cast<unsigned>(comboIndex) > 6u)
        return 0;
    return IndexToUpdateInterval(comboIndex);
}

} // namespace coreui
