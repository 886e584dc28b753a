/*
 * Holds one replaceable callback and range-checks its answer: no callback gives MODE_NONE, and so
 * does a code above MODE_LIBRARY, such as 5.
 */
#include "ui/active_mode.h"

#include <utility>

namespace shell {

namespace {
std::function<unsigned()>& source()
{
    static std::function<unsigned()> s; // UI thread only
    return s;
}
} // namespace

unsigned GetActiveModeCode()
{
    const auto& s = source();
    if (!s)
        return MODE_NONE;
    const unsigned code = s();
    return code <= MODE_LIBRARY ? code : MODE_NONE;
}

void SetActiveModeSource(std::function<unsigned()> s)
{
    source() = std::move(s);
}

} // namespace shell
