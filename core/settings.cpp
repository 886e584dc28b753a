/*
 * Builds the shared settings on first use, thread-safely, with their defaults.
 */
#include "core/settings.h"

namespace core {

Settings& settings()
{
    static Settings instance;
    return instance;
}

} // namespace core
