// Hints to the kernel about large blocks of memory.
#pragma once

#include <cstddef>

namespace platform {

// A large block that is about to be filled: backed by huge pages where the kernel has them, so
// filling it costs one page fault per 2 MiB instead of one per 4 KiB (on virtual machines a
// fault costs more than filling its page). Only the whole huge pages inside the block are
// advised; a failure changes nothing.
void adviseHugePages(const void* data, std::size_t bytes);

} // namespace platform
