// Multichannel process and delay buffers: storage follows the product of
// frames and channels, views share, moves hand over, and heap arrays of
// buffers move them by their move constructor.
#include "engine/render/multichannel_buffer.h"

#include "engine/model/tests/sound_obj_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using MultiChannelBuffer = soundobjtest::GlobalPools;

// Checks how sample buffers get, keep, share and give back their storage, and how one buffer is
// added into another. A buffer reallocates when the product of frames and channels changes, and
// holds no samples when that product is 0 or cannot be allocated. Several tests compare the pool's
// byte count before and after, so a leaked or twice returned block shows up as a difference. Delay
// rings build on the same storage but are sized through setSize. This helper confirms that a fresh
// block is cleared.
bool allZero(const float* samples, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        if (samples[i] != 0.0f)
            return false;
    return true;
}

} // namespace

TEST_F(MultiChannelBuffer, StorageFollowsTheProductOfFramesAndChannels)
{
    // The baseline is taken before the buffer exists, so later comparisons cover just what this
    // test allocates.
    const std::uint64_t start = objectPoolBytes();
    {
        BMultiChannelProcessBuffer buffer;
        buffer.setChannelCount(1);
        EXPECT_EQ(buffer.data, nullptr) << "no frames yet: nothing allocated";
        EXPECT_EQ(buffer.channel(0), nullptr);

        // With one channel set this already allocates 512 samples. The second channel then doubles
        // the product to 1,024 and replaces that block.
        buffer.setFrameCount(512);
        buffer.setChannelCount(2);
        ASSERT_NE(buffer.data, nullptr);
        // The samples start on a cache line, within the block's first.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data) % 64, 0u);
        EXPECT_TRUE(allZero(buffer.data, 1024));
        EXPECT_EQ(buffer.channel(1), buffer.data + 512) << "channel after channel";
        EXPECT_EQ(buffer.channel(2), nullptr);
        EXPECT_EQ(buffer.channel(-1), nullptr);

        // 2 × 512 → 4 × 256 keeps the block and its contents.
        float* block = buffer.data;
        // A marker in the old block: if a resize cleared or replaced the samples, the 0.5 would be
        // gone.
        block[7] = 0.5f;
        buffer.setSize(256, 4);
        EXPECT_EQ(buffer.data, block);
        EXPECT_EQ(buffer.data[7], 0.5f);
        // The layout is recomputed even though the block stays: channel 3 now starts at 3 × 256 =
        // 768.
        EXPECT_EQ(buffer.channel(3), block + 768);
        buffer.setFrameCount(256); // unchanged: nothing
        EXPECT_EQ(buffer.data, block);
        EXPECT_EQ(buffer.data[7], 0.5f);

        // A new product: a new, zeroed block.
        buffer.setFrameCount(1024);
        // Four channels remain from the earlier setSize, so the new product is 4 × 1,024 = 4,096
        // samples.
        ASSERT_NE(buffer.data, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data) % 64, 0u);
        EXPECT_TRUE(allZero(buffer.data, 4096));

        // Counts from chains and latencies: a product beyond any block
        // leaves the buffer empty instead of wrapping around.
        buffer.setFrameCount(0x7FFFFFFF);
        // 2,147,483,647 × 16 is 34,359,738,352, which would wrap to -16 in 32 bits, so the product
        // has to be formed in a wider type.
        buffer.setChannelCount(16);
        EXPECT_EQ(buffer.data, nullptr);
        EXPECT_EQ(buffer.channel(0), nullptr);
        buffer.setFrameCount(0);
        EXPECT_EQ(buffer.data, nullptr);
        // The earlier blocks are already back in the pool although the buffer itself is still
        // alive.
        EXPECT_EQ(objectPoolBytes(), start);

        buffer.setFrameCount(-3);
        EXPECT_EQ(buffer.data, nullptr) << "negative counts count as 0";
        // The 16 channels were kept through the failures, so a sensible frame count brings the
        // buffer back with 64 × 16 = 1,024 samples.
        buffer.setFrameCount(64);
        EXPECT_NE(buffer.data, nullptr);
    }
    EXPECT_EQ(objectPoolBytes(), start) << "the destructor gives the samples back";
}

TEST_F(MultiChannelBuffer, ResizeTestComparesThePaddedLengthTimesChannels)
{
    BMultiChannelDelayBuffer ring;
    // setSize takes frames before channels, while needsResize takes channels before frames. The
    // ring holds 1,124 × 2 = 2,248 samples, the total each case is compared with.
    ring.setSize(1024 + 100, 2); // a latency of 100 frames, padded
    struct Case {
        int32_t channels, frames;
        bool resize;
    } const cases[] = {
        {2, 100, false},  // 100 + 1,024 is already a multiple of 4
        {2, 97, false},   // 1,121 rounds up to 1,124: the same ring
        {2, 96, true},    // 1,120
        {2, 101, true},   // 1,125 rounds up to 1,128
        {4, 100, true},   // more channels
        {1, 1224, false}, // 1 × 2,248 = 2 × 1,124
        {2, 0, true},     // no latency: no ring
        {2, -5, true},    // as 0
        {0, 100, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ring.needsResize(c.channels, c.frames), c.resize) << c.channels << " × " << c.frames;

    // An empty ring has a product of 0, so a request without latency or without channels asks for
    // no change.
    BMultiChannelDelayBuffer empty;
    EXPECT_FALSE(empty.needsResize(2, 0));
    EXPECT_FALSE(empty.needsResize(0, 500));
    EXPECT_TRUE(empty.needsResize(1, 1)) << "1 + 1,024 rounds up to 1,028";
}

TEST_F(MultiChannelBuffer, ViewsShareMovesHandOverAndDelayRingsIgnoreTheirFrameSetter)
{
    const std::uint64_t start = objectPoolBytes();
    BMultiChannelProcessBuffer owner;
    owner.setFrameCount(8);
    owner.setChannelCount(2);
    owner.framesWritten = 5;
    {
        // Copy construction makes a view: it takes over the pointer, the layout and the written
        // count, but not the duty to free the samples.
        BMultiChannelProcessBuffer view(owner);
        EXPECT_FALSE(view.ownsSamples());
        EXPECT_EQ(view.data, owner.data);
        EXPECT_EQ(view.channel(1), owner.channel(1));
        EXPECT_EQ(view.framesWritten, 5);
    }
    ASSERT_NE(owner.data, nullptr) << "the view gave nothing back";

    float* samples = owner.data;
    // A move transfers ownership and empties the source, so just one of the two buffers returns
    // the block.
    BMultiChannelProcessBuffer taken(std::move(owner));
    EXPECT_EQ(taken.data, samples);
    EXPECT_TRUE(taken.ownsSamples());
    EXPECT_EQ(owner.data, nullptr);
    EXPECT_EQ(owner.frames, 0);

    BMultiChannelDelayBuffer ring;
    ring.setChannelCount(2);
    BMultiChannelProcessBuffer& asBase = ring;
    // The call goes through a base reference to show that the ring's override is reached by
    // virtual dispatch.
    asBase.setFrameCount(1024);
    EXPECT_EQ(ring.data, nullptr) << "the ring's own frame setter does nothing";
    ring.setSize(1024 + 64, 2);
    EXPECT_NE(ring.data, nullptr);
    EXPECT_EQ(ring.readPosition, 0);
    EXPECT_EQ(ring.suspended, 0);

    taken.setFrameCount(0);
    // Naming the base class skips the ring's override, which would leave the samples allocated.
    // Both blocks must be back before the comparison, since the objects are still in scope.
    ring.BMultiChannelProcessBuffer::setFrameCount(0);
    EXPECT_EQ(objectPoolBytes(), start);
}

TEST_F(MultiChannelBuffer, HeapArraysOfBuffersKeepTheSamplesWhenTheyGrow)
{
    const std::uint64_t start = objectPoolBytes();
    {
        BHeapArray<BMultiChannelProcessBuffer> perThread;
        perThread.setPool(globalObjectPool());
        ASSERT_EQ(perThread.create(2), kHeapOk);
        for (int t = 0; t < 2; ++t) {
            perThread.at(t)->setFrameCount(16);
            perThread.at(t)->setChannelCount(1);
            // Each buffer gets its own mark, 1 and 2, so a mix-up of elements during growth would
            // be noticed.
            perThread.at(t)->data[3] = float(t + 1);
        }
        float* second = perThread.at(1)->data;
        // Growing from 2 to 5 elements may relocate the buffers. Their sample pointers must
        // survive that, and the three added ones start empty.
        ASSERT_EQ(perThread.setCount(5), kHeapOk);
        EXPECT_EQ(perThread.at(1)->data, second) << "moved, not copied";
        EXPECT_EQ(perThread.at(1)->data[3], 2.0f);
        EXPECT_EQ(perThread.at(4)->data, nullptr);
        // Removing the first element shifts the second into its place, again without touching its
        // samples.
        ASSERT_EQ(perThread.remove(0), kHeapOk);
        EXPECT_EQ(perThread.at(0)->data, second);
    }
    EXPECT_EQ(objectPoolBytes(), start) << "every buffer gave its samples back once";
}

TEST_F(MultiChannelBuffer, PoolRefusalLeavesTheBufferWithoutChannels)
{
    // Declared before the buffer so that it is destroyed after it, since the buffer gives its
    // samples back to this pool.
    BPoolMemInstance<PMThreadSync::None> small;
    small.setPageSize(4096);
    ASSERT_TRUE(small.addPage());
    // A fixed pool does not add pages, so 2 × 1,024 floats, 8,192 bytes, cannot come out of the
    // single 4,096 byte page.
    small.setFixed(true);
    BMultiChannelProcessBuffer buffer;
    buffer.setPool(&small);
    buffer.setChannelCount(2);
    buffer.setFrameCount(1024);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.channel(0), nullptr);
    // The refusal is not permanent: 2 × 256 floats need 2,048 bytes and fit in the page.
    buffer.setFrameCount(256);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.pool(), &small);
    // The samples and the room to start them on a cache line.
    EXPECT_EQ(small.bytesInUse(), 2 * 256 * sizeof(float) + 48);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data) % 64, 0u);
    buffer.setFrameCount(0);
    EXPECT_EQ(small.bytesInUse(), 0u);
}

TEST_F(MultiChannelBuffer, AccumulateAddsTheOthersWrittenFramesAndLeavesItAlone)
{
    constexpr int32_t kFrames = 1024;
    // Each sample gets a distinct multiple of 0.25, which a float holds exactly at this size, so
    // sums can be compared with plain equality. The written count is set apart from the contents.
    auto filled = [](BMultiChannelProcessBuffer& b, int32_t channels, int32_t written, float base) {
        b.setSize(kFrames, channels);
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t j = 0; j < kFrames; ++j)
                b.channel(c)[j] = base + float(c * kFrames + j) * 0.25f;
        b.framesWritten = written;
    };

    BMultiChannelProcessBuffer other;
    // All 1,024 frames hold values but 512 count as written, so adding too many frames would be
    // seen.
    filled(other, 2, 512, 1.0f);
    const std::vector<float> otherBefore(other.data, other.data + 2 * kFrames);

    // Into an empty buffer whose stale samples must not leak in: an exact copy.
    BMultiChannelProcessBuffer empty;
    // With a written count of 0 the -7 based samples are stale. Adding to them would give -6 at
    // frame 0 where the copy must give 1.
    filled(empty, 2, 0, -7.0f);
    empty.accumulate(other);
    EXPECT_EQ(empty.framesWritten, 512);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t j = 0; j < 512; ++j)
            ASSERT_EQ(empty.channel(c)[j], other.channel(c)[j]) << "channel " << c << " frame " << j;
    EXPECT_EQ(std::vector<float>(other.data, other.data + 2 * kFrames), otherBefore) << "the other is untouched";

    // Into a full buffer: the first 512 frames add, the rest stay.
    BMultiChannelProcessBuffer full;
    filled(full, 2, kFrames, 3.0f);
    const std::vector<float> fullBefore(full.data, full.data + 2 * kFrames);
    full.accumulate(other);
    EXPECT_EQ(full.framesWritten, kFrames);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t j = 0; j < kFrames; ++j) {
            const float before = fullBefore[size_t(c * kFrames + j)];
            // At frame 4 of channel 0 this is 4 + 2 = 6, while frame 512 keeps its 131.
            ASSERT_EQ(full.channel(c)[j], j < 512 ? before + other.channel(c)[j] : before)
                << "channel " << c << " frame " << j;
        }

    // Different channel counts or frame lengths: nothing happens.
    BMultiChannelProcessBuffer wide, shorter;
    // One target differs from the source in channel count and the other in frame length, so each
    // condition is tested alone.
    filled(wide, 3, 100, 5.0f);
    shorter.setSize(256, 2);
    shorter.framesWritten = 10;
    const std::vector<float> wideBefore(wide.data, wide.data + 3 * kFrames);
    wide.accumulate(other);
    shorter.accumulate(other);
    EXPECT_EQ(std::vector<float>(wide.data, wide.data + 3 * kFrames), wideBefore);
    EXPECT_EQ(wide.framesWritten, 100);
    EXPECT_EQ(shorter.framesWritten, 10);
}
