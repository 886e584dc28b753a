// Hints to the kernel about large blocks of memory.
#pragma once

#include <cstddef>

namespace platform {

// A large block that is about to be filled: backed by huge pages where the kernel has them, so
// filling it costs one page fault per 2 MiB instead of one per 4 KiB (on virtual machines a
// fault costs more than filling its page). Only the whole huge pages inside the block are
// advised; a failure changes nothing.
void adviseHugePages(const void* data, std::size_t bytes);

// Opens room in the calling thread's malloc heap for many small blocks to come (a large
// list's texts), advised like the block above before anything touches it: the heap then fills
// huge page by huge page instead of one 4 KiB fault per page. Nothing is touched up front, so
// room that stays unused costs no memory. Only a thread's own glibc heap is widened (the
// database thread's, where the large loads run); on the main heap, without glibc, or when the
// heap is not the kind expected, it does nothing.
void openHeapRoom(std::size_t bytes);

} // namespace platform
