#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Many small blocks after a room was opened, as a large list load takes them: each keeps what
// was written to it while the others come and go, and the heap serves as before afterwards.
void fillInsideRoom(bool& ok)
{
    ok = false;
    constexpr int kBlocks = 100'000;
    std::vector<char*> blocks;
    blocks.reserve(kBlocks);
    {
        platform::openHeapRoom(std::size_t(kBlocks) * 320);
        for (int i = 0; i < kBlocks; ++i) {
            const std::size_t size = 40 + std::size_t(i % 7) * 24;
            auto* block = static_cast<char*>(std::malloc(size));
            ASSERT_NE(block, nullptr);
            std::memset(block, i & 0xff, size);
            blocks.push_back(block);
            if (i % 3 == 0) { // some go again at once, as a load's scratch blocks do
                std::free(blocks.back());
                blocks.back() = nullptr;
            }
        }
    }
    for (int i = 0; i < kBlocks; ++i) {
        if (!blocks[std::size_t(i)])
            continue;
        const std::size_t size = 40 + std::size_t(i % 7) * 24;
        for (std::size_t b = 0; b < size; ++b)
            ASSERT_EQ(static_cast<unsigned char>(blocks[std::size_t(i)][b]), static_cast<unsigned char>(i & 0xff)) << i;
        std::free(blocks[std::size_t(i)]);
    }
    // A large block after the room, and a second room on the same heap.
    void* large = std::malloc(std::size_t(8) << 20);
    ASSERT_NE(large, nullptr);
    std::memset(large, 1, std::size_t(8) << 20);
    std::free(large);
    {
        platform::openHeapRoom(std::size_t(8) << 20);
        void* small = std::malloc(100);
        ASSERT_NE(small, nullptr);
        std::free(small);
    }
    ok = true;
}

} // namespace

// A thread's own heap is widened; on the main heap the room changes nothing. Both serve as before.
TEST(OpenHeapRoom, BlocksKeepTheirContentsOnEveryHeap)
{
    bool onMain = false;
    fillInsideRoom(onMain);
    EXPECT_TRUE(onMain);

    bool onThread = false;
    std::thread worker([&onThread] { fillInsideRoom(onThread); });
    worker.join();
    EXPECT_TRUE(onThread);
}

TEST(OpenHeapRoom, SmallOrAbsurdRoomsChangeNothing)
{
    for (const std::size_t bytes : {std::size_t(0), std::size_t(4096), ~std::size_t(0)}) {
        platform::openHeapRoom(bytes);
        void* block = std::malloc(64);
        ASSERT_NE(block, nullptr);
        std::free(block);
    }
}
