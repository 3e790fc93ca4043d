/*
 * Maps 4 MiB of fresh anonymous memory, has its lower half warmed, and counts resident pages
 * through mincore to check that this half arrives with its contents intact while the upper half
 * stays mostly absent.
 */
#include "sim/page_warmer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/processors.h"

namespace {

// The address must be page-aligned, as mincore requires; a failed call returns 0, just like a
// range with nothing present.
size_t ResidentPages(void* memory, size_t bytes) {
    std::vector<unsigned char> pages(bytes / static_cast<size_t>(::getpagesize()));
    if (::mincore(memory, bytes, pages.data()) != 0) return 0;
    size_t resident = 0;
    for (unsigned char page : pages) resident += page & 1;
    return resident;
}

TEST(PageWarmer, MakesTheAskedPagesPresentAndLeavesTheirContents) {
    if (!SeveralProcessors()) GTEST_SKIP() << "the warmer runs only beside another processor";
    constexpr size_t kBytes = size_t{4} << 20;
    void* memory = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(memory);
    bytes[0] = 7;
    size_t pageCount = kBytes / static_cast<size_t>(::getpagesize());
    // With 4 KiB pages, fewer than 512 of the 1024 may be present beforehand, or the later counts
    // would prove nothing.
    ASSERT_LT(ResidentPages(memory, kBytes), pageCount / 2);
    {
        PageWarmer warmer;
        // From an unaligned start: the page it lies in is made present as well.
        warmer.Warm(bytes + 100, kBytes / 2 - 100);
        // Pages may arrive after Warm returns, so poll; a timeout shows up as a short count below.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ResidentPages(memory, kBytes / 2) < pageCount / 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(ResidentPages(memory, kBytes / 2), pageCount / 2);
        // A range unmapped by now is no fault.
        warmer.Warm(bytes + kBytes, kBytes);
    }
    EXPECT_EQ(bytes[0], 7);
    // Reads the last warmed byte, which stays clear of the upper half counted next.
    EXPECT_EQ(bytes[kBytes / 2 - 1], 0);
    EXPECT_LT(ResidentPages(bytes + kBytes / 2, kBytes / 2), pageCount / 2);
    ::munmap(memory, kBytes);
}

}  // namespace
