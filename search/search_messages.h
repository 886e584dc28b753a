// What the engine threads tell the result view. Results and related searches are sent (the
// thread waits while the view reads the record it still owns); failures and ends are posted.
#pragma once

#include <cstdint>

namespace search {

inline constexpr std::uint32_t kSearchWmUser = 0x0400;

// wParam: the engine index; lParam: 0. Exactly once per thread, whatever ended it.
inline constexpr std::uint32_t WM_SEARCH_THREAD_DONE = kSearchWmUser + 1;
// wParam: CSearchItem*, owned by the thread; lParam: the thread id. Answer 1: no more results.
inline constexpr std::uint32_t WM_SEARCH_RESULT = kSearchWmUser + 2;
// wParam: kSearchFailedCode; lParam: the engine index. At most once per thread.
inline constexpr std::uint32_t WM_SEARCH_FAILED = kSearchWmUser + 3;
// wParam: CSearchItem* whose title is the related search; lParam: the thread id. Answer 1: no
// more related searches from this page.
inline constexpr std::uint32_t WM_SEARCH_RELATED = kSearchWmUser + 32;
// Posted after a batch of records: the view arms its refresh timer (id 100, 100 ms) on its own
// thread unless it is armed. wParam: the engine index.
inline constexpr std::uint32_t WM_SEARCH_REPORT_TIMER = kSearchWmUser + 33;

inline constexpr int kSearchFailedCode = -6;
inline constexpr int kSearchReportTimerId = 100;
inline constexpr int kSearchReportTimerMs = 100;

} // namespace search
