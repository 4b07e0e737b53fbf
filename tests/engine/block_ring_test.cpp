// Guards the model's ring of live blocks: every block comes back as pushed
// while the reader keeps up; a reader that falls behind by the whole ring
// keeps the blocks it still needs and loses the ones after, and gets new
// blocks again once it lets the old ones go.
#include <gtest/gtest.h>

#include <vector>

#include "engine/block_ring.h"

namespace {

constexpr uint64_t kFrames = 8;

std::vector<float> block_of(uint64_t index) {
    std::vector<float> b(kFrames);
    for (uint64_t i = 0; i < kFrames; ++i) b[i] = static_cast<float>(index * 100 + i);
    return b;
}

bool holds(const BlockRing& ring, uint64_t index) {
    const float* got = ring.block(index);
    return got != nullptr && std::vector<float>(got, got + kFrames) == block_of(index);
}

// The ring frees its storage only when told (the program's exit leaves it
// to the audio thread).
class BlockRingTest : public ::testing::Test {
protected:
    void SetUp() override { ring.alloc(kFrames); }
    void TearDown() override { ring.release(); }
    BlockRing ring;
};

TEST_F(BlockRingTest, AReaderThatKeepsUpGetsEveryBlock) {
    for (uint64_t b = 0; b < 5 * BlockRing::kBlocks; ++b) {
        ring.push(block_of(b).data(), b);
        ASSERT_TRUE(holds(ring, b)) << b;
        // Three blocks per display frame.
        if (b % 3 == 2) ring.release_before(b + 1);
    }
}

TEST_F(BlockRingTest, AReaderBehindByTheWholeRingLosesTheBlocksAfterIt) {
    const uint64_t n = BlockRing::kBlocks;
    for (uint64_t b = 0; b < n + 4; ++b) ring.push(block_of(b).data(), b);
    for (uint64_t b = 0; b < n; ++b) EXPECT_TRUE(holds(ring, b)) << b;
    for (uint64_t b = n; b < n + 4; ++b) EXPECT_EQ(ring.block(b), nullptr) << b;
    ring.release_before(n + 4);
    ring.push(block_of(n + 4).data(), n + 4);
    EXPECT_TRUE(holds(ring, n + 4));
    EXPECT_EQ(ring.block(4), nullptr) << "a block let go is not handed out again";
}

}  // namespace
