// The refresh-interval combo's conversions to and from minutes.
#include "ui/update_interval.h"

#include <gtest/gtest.h>

#include <utility>

// The two tables mirror each other from 0 to 720 minutes. 45, -5 and 1440 minutes match no choice
// and expect index 0; indexes 7 and -1 expect 0 minutes.
TEST(UpdateInterval, BothDirectionsAndOutOfRange)
{
    const std::pair<int, int> minutesToIndex[] = {{0, 0}, {30, 1}, {45, 0}, {60, 2}, {120, 3}, {240, 4},
                                                  {480, 5}, {720, 6}, {-5, 0}, {1440, 0}};
    for (auto [minutes, index] : minutesToIndex)
        EXPECT_EQ(coreui::UpdateIntervalToIndex(minutes), index) << minutes;
    const std::pair<int, int> indexToMinutes[] = {{0, 0}, {1, 30}, {2, 60}, {3, 120}, {4, 240},
                                                  {5, 480}, {6, 720}, {7, 0}, {-1, 0}};
    for (auto [index, minutes] : indexToMinutes)
        EXPECT_EQ(coreui::ComboIndexToMinutes(index), minutes) << index;
    // An index past the last choice gives 30 minutes here, where ComboIndexToMinutes gives 0 for
    // 7.
    EXPECT_EQ(coreui::IndexToUpdateInterval(9), 30);
}
