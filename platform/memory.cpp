#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

void adviseHugePages(const void* data, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    if (!data || last <= first)
        return;
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)

namespace {

// A thread's heap is one reserved range of this size and alignment (glibc's HEAP_MAX_SIZE on
// 64-bit systems, without its huge-page tunable).
constexpr std::uintptr_t kThreadHeap = std::uintptr_t(64) << 20;
// A damaged count must not reserve an absurd range.
constexpr std::size_t kMaxRoom = std::size_t(1) << 30;

struct Mapping {
    std::uintptr_t begin = 0, end = 0;
    char perms[8] = {};
    bool anonymous = false;
};

// The mapping that holds `at` and the one right after it, from the process's own list.
bool mappingsAt(std::uintptr_t at, Mapping& holder, Mapping& next)
{
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return false;
    bool found = false, haveNext = false;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        Mapping m;
        unsigned long begin = 0, end = 0, inode = 0;
        int nameAt = 0;
        if (std::sscanf(line, "%lx-%lx %7s %*s %*s %lu %n", &begin, &end, m.perms, &inode, &nameAt) < 4)
            continue;
        m.begin = begin;
        m.end = end;
        const char* name = line + nameAt;
        m.anonymous = inode == 0 && (name[0] == '\n' || name[0] == '\0');
        if (found) {
            next = m;
            haveNext = true;
            break;
        }
        if (at >= m.begin && at < m.end) {
            holder = m;
            found = true;
        }
    }
    std::fclose(maps);
    if (found && !haveNext)
        next = Mapping{};
    return found;
}

// A thread's heap (a glibc heap: a reserved range of kThreadHeap, its unused end without access)
// widens a few pages at a time, and a huge page needs its whole 2 MiB inside one writable range:
// the room is made writable here at once, advised, and left to the allocator, which widens into
// it as before (making writable what already is changes nothing).
void openThreadHeap(std::uintptr_t from, std::size_t bytes)
{
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    bytes &= ~(page - 1);
    if (bytes == 0 || mprotect(reinterpret_cast<void*>(from), bytes, PROT_READ | PROT_WRITE) != 0)
        return;
    adviseHugePages(reinterpret_cast<void*>(from), bytes);
}

} // namespace

void openHeapRoom(std::size_t bytes)
{
    bytes = std::min(bytes, kMaxRoom);
    if (bytes < 2 * (std::size_t(2) << 20))
        return;
    void* probe = std::malloc(64);
    Mapping holder, next;
    if (probe && mappingsAt(reinterpret_cast<std::uintptr_t>(probe), holder, next)) {
        // A glibc thread heap: its writable start on the reserved range's alignment, the rest of
        // the range right after it without access.
        if (holder.anonymous && holder.begin % kThreadHeap == 0 && std::strcmp(holder.perms, "rw-p") == 0 &&
            next.begin == holder.end && next.end == holder.begin + kThreadHeap && next.anonymous &&
            std::strcmp(next.perms, "---p") == 0)
            openThreadHeap(holder.end, std::min<std::size_t>(bytes, next.end - next.begin));
    }
    std::free(probe);
}

#else

void openHeapRoom(std::size_t) {}

#endif

} // namespace platform
