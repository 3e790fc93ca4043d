/*
 * Runs several threads against one HugePageArena and examines what they got only after they have
 * all joined, first with the arena built with true and then with false. Each thread records its
 * pieces in a vector of its own, and the main thread then tests alignment and contents and sorts
 * all pieces by address to look for overlaps.
 */
#include "sim/zeroed_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "sim/huge_page_arena.h"

namespace {

struct Piece {
    uintptr_t at;
    size_t bytes;
    size_t alignment;
};

// Threads asking at once, for sizes from a byte to beyond a block and alignments up to a cache
// line's: every piece aligned, none overlapping another, each holding what its thread wrote.
TEST(HugePageArena, GivesAlignedPiecesApartOnSeveralThreads) {
    for (bool hugePages : {true, false}) {
        HugePageArena arena(hugePages);
        constexpr int kThreads = 4, kPieces = 300;
        std::vector<std::vector<Piece>> pieces(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPieces; ++i) {
                    // The pieces at i = 99, 199 and 299 take 9 MiB plus i bytes; the others take 1
                    // to 5000.
                    size_t bytes = i % 100 == 99 ? (size_t{9} << 20) + static_cast<size_t>(i) : 1 + static_cast<size_t>(i * 37 % 5000);
                    size_t alignment = size_t{1} << (i % 7);
                    void* memory = arena.allocate(bytes, alignment);
                    std::memset(memory, t + 1, bytes);
                    // No lock is needed: the outer vector already has its full size, and each
                    // thread appends only to its own element.
                    pieces[t].push_back({reinterpret_cast<uintptr_t>(memory), bytes, alignment});
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        std::vector<Piece> all;
        for (int t = 0; t < kThreads; ++t) {
            for (const Piece& piece : pieces[t]) {
                EXPECT_EQ(piece.at % piece.alignment, 0u);
                const auto* bytes = reinterpret_cast<const unsigned char*>(piece.at);
                EXPECT_TRUE(std::all_of(bytes, bytes + piece.bytes, [t](unsigned char b) { return b == t + 1; }));
                all.push_back(piece);
            }
        }
        std::sort(all.begin(), all.end(), [](const Piece& a, const Piece& b) { return a.at < b.at; });
        // With the pieces in address order, comparing neighbours is enough to rule out any
        // overlap.
        for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].at + all[i - 1].bytes, all[i].at);
    }
}

}  // namespace
