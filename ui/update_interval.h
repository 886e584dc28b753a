// The refresh-interval combo ("Disable", "1/2", "1", "2", "4", "8", "12" hours) and minutes,
// shared by the options sheet and the channel properties page.
#pragma once

namespace coreui {

// Minutes to the combo index: 30 1, 60 2, 120 3, 240 4, 480 5, 720 6; any other value 0.
int UpdateIntervalToIndex(int minutes);
// Combo index to minutes: 0 0, 2 60, 3 120, 4 240, 5 480, 6 720; any other index 30.
int IndexToUpdateInterval(int index);
// A combo's current index (-1 without selection) to minutes: an index above 6, taken as
// unsigned, is 0 minutes.
int ComboIndexToMinutes(int comboIndex);

} // namespace coreui
