// Runs UI work on the UI thread and waits for it, so that worker threads can show
// dialogs: widgets may only be touched on the thread that runs the QApplication.
#pragma once

#include <functional>
#include <type_traits>

namespace coreui {

// Runs `work` on the UI thread and returns once it has run: directly when called there, else
// queued to the UI thread (which keeps handling queued calls while it waits for workers).
// Without an application object nothing runs (callOnUiThread then answers a default value).
void runOnUiThread(const std::function<void()>& work);

template <class F>
auto callOnUiThread(F&& work) -> std::invoke_result_t<F&>
{
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        runOnUiThread([&] { work(); });
    } else {
        R result{};
        runOnUiThread([&] { result = work(); });
        return result;
    }
}

} // namespace coreui
