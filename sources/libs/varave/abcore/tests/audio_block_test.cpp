/*
 * Checks the audio block and its list by driving them through small, hand-computed cases and
 * comparing sizes, pointers, samples and flags. Pointers saved before a call show whether buffers
 * were kept or replaced. Asking for a channel's peak fills a cache in its channelState, and many
 * tests then watch whether the next operation carries, adjusts or drops that cache. Records
 * written through Buffer are compared with bytes packed by Python's struct module and read back
 * through Reader, so the format is checked by an independent encoder. What happens above 512
 * channels depends on NDEBUG, so one of two tests is compiled for it.
 */
#include "varave/abcore/audio_block.h"
#include "varave/abcore/audio_block_list.h"

#include "varave/gp/error_handler.h"
#include "varave/gp/stream.h"

#include "testsupport/allocation_counter.h"
#include "testsupport/python_oracle.h"

#include "report_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using QV::AB::AudioBlock;
using QV::AB::AudioBlockList;
using QV::GP::Stream;

// A memory stream that grows as it is written; bytes() is what was written.
class Buffer : public QV::GP::MemoryStream {
public:
    explicit Buffer(int32_t order)
    {
        memoryStorage().open(QV::GP::kModeReadWrite, 16, 2.0f);
        setByteOrder(order);
    }
    std::string bytes()
    {
        // Cut at the current position, so the result is the whole output only while nothing has
        // moved the position back after writing.
        return std::string(reinterpret_cast<const char*>(memory_.data()), size_t(memory_.position()));
    }
};

// A read-only stream over the given bytes.
class Reader : public QV::GP::MemoryStream {
public:
    explicit Reader(std::string bytes, int32_t order = Stream::kLittleEndian)
        : data_(std::move(bytes))
    {
        // The storage is opened on the member and not on the constructor's argument, which is gone
        // once the constructor returns. data_ therefore has to stay unchanged for as long as the
        // stream is read.
        memoryStorage().openExternal(QV::GP::kModeRead, data_.data(), data_.size());
        setByteOrder(order);
    }
    // Position and state are taken from the storage, so a test can tell how many bytes a read
    // consumed and whether it ended in an error.
    int64_t position() { return storage()->position(); }
    int32_t state() { return storage()->state(); }

private:
    std::string data_;
};

// Fills channel c with c * 1000 + frame, so every sample names its place.
void fillNumbered(AudioBlock& block)
{
    // Channel 2, frame 5 gets 2005. The values stay distinct while a block has at most 1000
    // frames, and they are exact in float at the sizes used here. Only the valid frames are
    // filled, not the rest of the capacity.
    for (uint32_t c = 0; c < block.channelCount; ++c)
        for (uint32_t f = 0; f < block.frames; ++f)
            block.channels[c][f] = float(c * 1000 + f);
}

std::vector<float> channel(const AudioBlock& block, uint32_t c)
{
    // Copies the valid frames only, so two blocks of different capacity compare equal when their
    // samples do. The channel must have a buffer.
    return std::vector<float>(block.channels[c], block.channels[c] + block.frames);
}

TEST(AudioBlock, AllocateGivesInlineChannelsOrNoData)
{
    AudioBlock stereo;
    // Zero frames and zero channels differ: the first still yields a channel array, with null
    // entries, and counts as owning; the second yields no array at all but keeps the frame count
    // it was given.
    stereo.allocate(2, 0);
    EXPECT_EQ(stereo.channels, stereo.inlineChannels());
    EXPECT_EQ(stereo.channels[0], nullptr);
    EXPECT_EQ(stereo.channels[1], nullptr);
    EXPECT_EQ(stereo.channelCount, 2u);
    EXPECT_EQ(stereo.frames, 0u);
    EXPECT_EQ(stereo.capacity, 0u);
    EXPECT_TRUE(stereo.ownsBuffers);

    AudioBlock none;
    none.allocate(0, 512);
    EXPECT_EQ(none.channels, nullptr);
    EXPECT_FALSE(none.hasData());
    EXPECT_EQ(none.frames, 512u);
    EXPECT_EQ(none.capacity, 512u);
}

TEST(AudioBlock, EnsureSizeGrowsOnlyWhenItMust)
{
    AudioBlock block;
    block.allocate(2, 512);
    block.channelConfig = 2;
    float* const first = block.channels[0];
    float* const second = block.channels[1];

    // Asking for less in both directions changes only the valid frame count. The channel count
    // stays 2 even though 1 was requested, and both buffers stay where they were.
    block.ensureSize(1, 256);
    EXPECT_EQ(block.channelCount, 2u);
    EXPECT_EQ(block.capacity, 512u);
    EXPECT_EQ(block.frames, 256u);
    EXPECT_EQ(block.channels[0], first);
    EXPECT_EQ(block.channels[1], second);
    EXPECT_EQ(block.channelConfig, 2);

    // More channels than the block has force a new allocation, sized to this request: capacity
    // drops from 512 to 256. The configuration is derived again from the count, and four channels
    // have code 5.
    block.ensureSize(4, 256);
    EXPECT_EQ(block.channelCount, 4u);
    EXPECT_EQ(block.capacity, 256u);
    EXPECT_EQ(block.frames, 256u);
    EXPECT_EQ(block.channelConfig, 5);
    for (uint32_t c = 0; c < 4; ++c)
        EXPECT_NE(block.channels[c], nullptr);
}

TEST(AudioBlock, ChannelConfigurationTablesAreNotInverses)
{
    // Four channels give code 5, and code 5 gives four channels back, but code 4 gives three,
    // whose code is 3. Nine channels give 255, which reads back as 8.
    const int32_t codeForCount[] = { 0, 1, 2, 3, 5, 6, 7, 8, 9, 255 };
    for (uint32_t n = 0; n < 10; ++n)
        EXPECT_EQ(QV::AB::channelConfigForCount(n), codeForCount[n]) << n;
    EXPECT_EQ(QV::AB::channelConfigForCount(512), 255);

    // Codes 3 and 4 share a count, as do 9 and 10. Values outside the table, negative ones
    // included, answer 8.
    const uint32_t countForCode[] = { 0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 8 };
    for (int32_t code = 0; code < 11; ++code)
        EXPECT_EQ(QV::AB::channelCountForConfig(code), countForCode[code]) << code;
    EXPECT_EQ(QV::AB::channelCountForConfig(255), 8u);
    EXPECT_EQ(QV::AB::channelCountForConfig(-1), 8u);
}

TEST(AudioBlock, MovedStartsAreFreedWhereTheyBegan)
{
    // AddressSanitizer reports a free that misses the allocation's start.
    AudioBlockList list;
    list.blocks.push_back(std::make_unique<AudioBlock>());
    list.blocks.push_back(std::make_unique<AudioBlock>());
    list.resize(512);
    list.blocks[0]->allocate(2, 512);
    float* const begin = list.blocks[0]->channels[1];

    // The capacity shrinks by what lies before the new start: 512 - 100 = 412 frames remain
    // reachable.
    list.moveStart(100, 300, false);
    EXPECT_EQ(list.frameOffset, 100u);
    EXPECT_EQ(list.frames, 300u);
    EXPECT_EQ(list.blocks[0]->channels[1], begin + 100);
    EXPECT_EQ(list.blocks[0]->capacity, 412u);
    EXPECT_EQ(list.blocks[0]->frames, 300u);

    // Offsets count from the start of the allocation, not from the last position: this lands on
    // begin + 40, not begin + 140, and capacity grows back to 512 - 40 = 472.
    list.moveStart(40, false); // back towards the start
    EXPECT_EQ(list.blocks[0]->channels[1], begin + 40);
    EXPECT_EQ(list.blocks[0]->capacity, 472u);

    list.blocks[0]->release();
    EXPECT_FALSE(list.blocks[0]->ownsBuffers);
    EXPECT_EQ(list.blocks[0]->channels, nullptr);
    EXPECT_EQ(list.blocks[0]->frameOffset, 0u);
    // The second block is still moved; the list's destructor frees it.
}

TEST(AudioBlock, MoveStartSkipsAnUnchangedStartUnlessForced)
{
    AudioBlockList list;
    list.blocks.push_back(std::make_unique<AudioBlock>());
    list.blocks[0]->allocate(1, 64);
    list.moveStart(8, false);
    float* const moved = list.blocks[0]->channels[0];

    // The list still holds offset 8, so the unforced call below sees no change and leaves the
    // block alone, although the block now claims offset 0.
    list.blocks[0]->frameOffset = 0; // as if the block were moved behind the list's back
    list.moveStart(8, false);
    EXPECT_EQ(list.blocks[0]->channels[0], moved);
    // The forced call goes by the block's own offset, now 0, and adds 8 to a pointer that is
    // already 8 past the start. Hence the 16 taken back below; without that the block would free
    // an address inside its allocation.
    list.moveStart(8, true);
    EXPECT_EQ(list.blocks[0]->channels[0], moved + 8);
    list.blocks[0]->channels[0] -= 16; // undo both moves so the free hits the start
    list.blocks[0]->frameOffset = 0;
}

TEST(AudioBlock, ComputePeakAtEveryAlignment)
{
    alignas(16) float storage[64] = {};
    // The storage is 16-byte aligned and a float has 4 bytes, so skews 0 to 3 cover each place a
    // float can have within a 16-byte vector. Three samples are fewer than one such vector holds.
    for (uint32_t skew = 0; skew < 4; ++skew) {
        float* samples = storage + skew;
        samples[0] = 0.5f;
        samples[1] = -0.75f;
        samples[2] = 0.25f;
        EXPECT_EQ(AudioBlock::computePeak(samples, 3), 0.75f) << skew;
        samples[0] = samples[1] = samples[2] = 0.0f;
    }
    // With a count of 0 the answer is 0 and the pointer may be null.
    EXPECT_EQ(AudioBlock::computePeak(storage, 0), 0.0f);
    EXPECT_EQ(AudioBlock::computePeak(nullptr, 0), 0.0f);

    // The largest magnitude in each place: unaligned head, vector body, tail.
    for (uint32_t skew = 0; skew < 4; ++skew) {
        // Index 40 is the last of the 41 samples, so a tail cut short by one would miss it. The
        // furthest element touched is 3 + 40 = 43, within the 64.
        for (uint32_t at : { 0u, 5u, 20u, 40u }) {
            float* samples = storage + skew;
            std::fill_n(storage, 64, 0.125f);
            samples[at] = -0.875f;
            // A NaN among the samples must neither become the peak nor hide the real one. No
            // tested position is 7, so it never overwrites the -0.875.
            samples[7] = std::numeric_limits<float>::quiet_NaN();
            EXPECT_EQ(AudioBlock::computePeak(samples, 41), 0.875f) << skew << " " << at;
        }
    }
}

TEST(AudioBlock, ClipLimitsEverySampleAndKeepsAUsableWholePeak)
{
    AudioBlock block;
    block.allocate(3, 37); // an odd length, so head, body and tail all occur
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t f = 0; f < 37; ++f)
            block.channels[c][f] = (f % 2 ? -1.0f : 1.0f) * float(f) / 10.0f;
    block.setChannelSilent(2, true);
    EXPECT_EQ(block.channelPeak(0), 3.6f);
    EXPECT_EQ(block.channelPeak(1), 3.6f);
    block.channelState[1].busy = 1; // a writer is inside: its cache is not usable

    // A clip over all frames keeps a usable cache without a rescan being needed: the peak was 3.6
    // and the limit is 1, so the new peak is 1. Channel 1 is marked busy, so its cache is expected
    // to end up invalid instead.
    block.clip(0, 37, 1.0f);
    for (uint32_t f = 0; f < 37; ++f) {
        const float original = (f % 2 ? -1.0f : 1.0f) * float(f) / 10.0f;
        EXPECT_EQ(block.channels[0][f], std::clamp(original, -1.0f, 1.0f)) << f;
        EXPECT_EQ(block.channels[2][f], original) << "the silent channel is skipped";
    }
    EXPECT_TRUE(block.channelState[0].peakValid);
    EXPECT_EQ(block.channelState[0].peak, 1.0f);
    EXPECT_FALSE(block.channelState[1].peakValid);
    EXPECT_EQ(block.channelState[0].busy, 0);

    // A partial clip, or one with a limit above the peak, leaves a correct cache.
    block.clip(0, 10, 0.5f);
    EXPECT_FALSE(block.channelState[0].peakValid);
    EXPECT_EQ(block.channelPeak(0), 1.0f);
    // A limit above the peak changes no sample, so the cached value stays at 1 and does not become
    // 4.
    block.clip(0, 37, 4.0f);
    EXPECT_TRUE(block.channelState[0].peakValid);
    EXPECT_EQ(block.channelState[0].peak, 1.0f);
}

TEST(AudioBlock, StreamRecordMatchesPythonStructInBothByteOrders)
{
    AudioBlock block;
    block.allocate(2, 3);
    const float samples[2][3] = { { 0.5f, -0.25f, 1.0f }, { -1.0f, 0.125f, 3.0e-5f } };
    for (uint32_t c = 0; c < 2; ++c)
        std::copy_n(samples[c], 3, block.channels[c]);

    // The record is three 32-bit unsigned numbers (version 1, frames, channels), then 32-bit
    // floats channel by channel: 12 + 2 × 3 × 4 = 36 bytes here. 3.0e-5 has no exact binary form,
    // so the match also covers its rounding. The order of these entries must follow that of
    // `orders` below.
    const std::vector<std::string> expected = zt::pythonBytes(std::vector<std::string> {
        "struct.pack('<III', 1, 3, 2) + struct.pack('<6f', 0.5, -0.25, 1.0, -1.0, 0.125, 3.0e-5)",
        "struct.pack('>III', 1, 3, 2) + struct.pack('>6f', 0.5, -0.25, 1.0, -1.0, 0.125, 3.0e-5)",
    });
    const int32_t orders[] = { Stream::kLittleEndian, Stream::kBigEndian };
    for (int i = 0; i < 2; ++i) {
        Buffer out(orders[i]);
        block.write(out);
        const std::string bytes = out.bytes();
        EXPECT_EQ(zt::toHex(bytes), zt::toHex(expected[i])) << orders[i];

        AudioBlock back;
        Reader in(bytes, orders[i]);
        back.read(in);
        EXPECT_NE(in.state(), QV::GP::kStateError);
        EXPECT_EQ(in.position(), int64_t(bytes.size()));
        ASSERT_EQ(back.channelCount, 2u);
        ASSERT_EQ(back.frames, 3u);
        EXPECT_EQ(channel(back, 0), channel(block, 0));
        EXPECT_EQ(channel(back, 1), channel(block, 1));
        // The record carries no channel configuration; the reader has to derive it from the
        // channel count.
        EXPECT_EQ(back.channelConfig, 2);
    }
}

TEST(AudioBlock, ReadTakesAWholeRecordOrNothing)
{
    struct Case {
        const char* what;
        const char* expression;
        bool damaged; // the storage ends in its error state
    };
    // Each record but the last is refused for one reason. The 513-channel one has all its sample
    // bytes, so only the limit can refuse it, and "cut samples" has 7 of the 4 × 2 = 8 floats it
    // promises. The last record is good and must stay last, as the loop below leaves it out.
    const Case cases[] = {
        { "version 2", "struct.pack('<IIII', 2, 1, 1, 0)", false },
        { "cut header", "struct.pack('<II', 1, 4)", true },
        { "513 channels", "struct.pack('<III', 1, 1, 513) + bytes(513 * 4)", true },
        { "cut samples", "struct.pack('<III', 1, 4, 2) + struct.pack('<7f', *range(7))", true },
        // Counts that promise terabytes: nothing near that may be allocated.
        { "huge counts", "struct.pack('<III', 1, 0xFFFFFFFF, 512) + bytes(64)", true },
        { "resized", "struct.pack('<III', 1, 2, 3) + struct.pack('<6f', 1, 2, 3, 4, 5, 6)", false },
    };
    std::vector<std::string> expressions;
    for (const Case& c : cases)
        expressions.push_back(c.expression);
    const std::vector<std::string> records = zt::pythonBytes(expressions);

    for (size_t i = 0; i + 1 < std::size(cases); ++i) {
        const Case& c = cases[i];
        AudioBlock block;
        block.allocate(2, 5);
        fillNumbered(block);
        // Fills the peak cache, so that the check below shows a refused read dropping it even
        // though size, buffers and samples stay as they were.
        block.channelPeak(0);
        float* const kept = block.channels[0];

        Reader in(records[i]);
        block.read(in);
        EXPECT_EQ(in.state() == QV::GP::kStateError, c.damaged) << c.what;
        EXPECT_EQ(block.channelCount, 2u) << c.what;
        EXPECT_EQ(block.frames, 5u) << c.what;
        EXPECT_EQ(block.channels[0], kept) << c.what;
        EXPECT_EQ(channel(block, 1), (std::vector<float> { 1000, 1001, 1002, 1003, 1004 })) << c.what;
        EXPECT_FALSE(block.channelState[0].peakValid) << c.what;
        if (!c.damaged) {
            EXPECT_EQ(in.position(), 4) << c.what << ": nothing read past the version";
        }
    }

    // A good record replaces size and samples.
    AudioBlock block;
    // One channel of 8 frames becomes three of 2, so the old shape cannot simply be reused.
    // Samples follow channel by channel: 1, 2, then 3, 4, then 5, 6.
    block.allocate(1, 8);
    Reader in(records.back());
    block.read(in);
    ASSERT_EQ(block.channelCount, 3u);
    EXPECT_EQ(block.frames, 2u);
    EXPECT_EQ(block.channelConfig, 3);
    EXPECT_EQ(channel(block, 0), (std::vector<float> { 1, 2 }));
    EXPECT_EQ(channel(block, 2), (std::vector<float> { 5, 6 }));
}

TEST(AudioBlock, CopyFromCarriesAPeakOnlyForAWholeAlignedCopy)
{
    AudioBlock source;
    source.allocate(3, 8);
    fillNumbered(source);
    source.setChannelSilent(1, true);
    // Both peaks must be cached before copying, since a copy can only hand on a peak that is
    // already known.
    source.channelPeak(0);
    source.channelPeak(2);

    struct Case {
        uint32_t dstOffset, srcOffset, frames;
        bool peakCarried;
    };
    // A peak is valid for the destination only when both offsets are 0 and all 8 source frames are
    // copied. Four frames from the start could leave out the loudest sample, here the last one.
    for (const Case& c : { Case { 0, 0, 8, true }, Case { 1, 0, 7, false }, Case { 0, 1, 7, false },
             Case { 0, 0, 4, false } }) {
        AudioBlock dest;
        dest.allocate(3, 16);
        // Fewer valid frames than capacity, so the copy has to raise the count: offset 1 plus 7
        // frames gives 8.
        dest.frames = 2;
        for (uint32_t ch = 0; ch < 3; ++ch)
            std::fill_n(dest.channels[ch], 16, -1.0f);
        dest.allSilent = true;

        dest.copyFrom(source, c.dstOffset, c.srcOffset, c.frames);
        EXPECT_FALSE(dest.allSilent);
        EXPECT_TRUE(dest.isChannelSilent(1));
        EXPECT_EQ(dest.frames, std::max(2u, c.dstOffset + c.frames));
        EXPECT_EQ(dest.channels[2][c.dstOffset], float(2000 + c.srcOffset));
        EXPECT_EQ(dest.channels[2][c.dstOffset + c.frames - 1], float(2000 + c.srcOffset + c.frames - 1));
        EXPECT_EQ(dest.channels[1][c.dstOffset], -1.0f) << "a silent source channel is not copied";
        EXPECT_EQ(dest.channelState[0].peakValid, c.peakCarried);
        if (c.peakCarried) {
            EXPECT_EQ(dest.channelState[2].peak, 2007.0f);
        }
    }

    AudioBlock absent; // no data at all
    AudioBlock dest;
    dest.allocate(1, 4);
    // A source without data leaves nothing to copy, so the destination is marked silent as a
    // whole.
    dest.copyFrom(absent, 0, 0, 0);
    EXPECT_TRUE(dest.allSilent);
}

TEST(AudioBlock, AttachKeepsSilenceOnlyWhenAsked)
{
    float left[4] = {}, right[4] = {};
    float* array[2] = { left, right };
    for (const bool keep : { true, false }) {
        AudioBlock block;
        block.allocate(2, 16); // released by attach: a leak would be reported
        block.channelConfig = 2;
        block.setChannelSilent(1, true);
        // Bit 300 lies far beyond the block's two channels. It shows that the whole silence mask
        // is kept or cleared, not just the part for existing channels.
        block.setChannelSilent(300, true);
        block.allSilent = true;
        block.channelState[0].peakValid = true;

        // The block takes over the caller's pointer array itself, so the array must outlive the
        // attachment. Whatever `keep` says, the peak cache and the channel configuration are
        // reset, as they described the old buffers.
        block.attach(2, 4, array, keep);
        EXPECT_FALSE(block.ownsBuffers);
        EXPECT_EQ(block.channels, array);
        EXPECT_EQ(block.frames, 4u);
        EXPECT_EQ(block.capacity, 4u);
        EXPECT_EQ(block.channelConfig, 0);
        EXPECT_FALSE(block.channelState[0].peakValid);
        EXPECT_EQ(block.isChannelSilent(1), keep);
        EXPECT_EQ(block.isChannelSilent(300), keep);
        EXPECT_EQ(block.allSilent, keep);
    }
    // The caller's buffers are never the block's to free.
    AudioBlock block;
    const float* readOnly[1] = { left };
    block.attach(1, 4, readOnly, false);
    block.release();
    EXPECT_EQ(block.channels, nullptr);
}

// Only masked channels that have a buffer are silenced; the frames past the
// valid length and the channels that carry signal keep their samples.
TEST(AudioBlock, SilenceMaskedChannelsZeroesOnlyMaskedBuffers)
{
    float a[6], b[6], d[6];
    // Six samples are filled but only four are attached as valid, so index 4 reveals a write past
    // the valid length.
    for (float* ch : { a, b, d })
        std::fill_n(ch, 6, 0.5f);
    float* array[4] = { a, b, nullptr, d };
    AudioBlock block;
    block.attach(4, 4, array, false);
    block.setChannelSilent(1, true);
    block.setChannelSilent(2, true);
    block.setChannelSilent(3, true);
    // Sets the number but not its valid flag. Silencing must make channel 1's cache valid with 0,
    // and must not turn channel 0's leftover number into a valid peak.
    block.channelState[0].peak = 0.5f;
    block.channelState[1].peak = 0.5f;
    block.silenceMaskedChannels();
    EXPECT_EQ(a[0], 0.5f);
    EXPECT_EQ(a[3], 0.5f);
    EXPECT_FALSE(block.channelState[0].peakValid);
    for (const float* ch : { b, d }) {
        EXPECT_EQ(ch[0], 0.0f);
        EXPECT_EQ(ch[3], 0.0f);
        EXPECT_EQ(ch[4], 0.5f);
    }
    for (const int c : { 1, 3 }) {
        EXPECT_TRUE(block.channelState[c].peakValid);
        EXPECT_EQ(block.channelState[c].peak, 0.0f);
        EXPECT_EQ(block.channelPeak(c), 0.0f);
    }
    // Masked, but without a buffer: there is nothing to zero, and its cache is left invalid.
    EXPECT_FALSE(block.channelState[2].peakValid);
}

TEST(AudioBlockList, ResizeGivesAttachedBlocksBuffersOfTheirOwn)
{
    float a[4] = {}, b[4] = {}, c[4] = {};
    float* array[3] = { a, b, c };
    AudioBlockList list;
    list.blocks.push_back(std::make_unique<AudioBlock>());
    list.blocks.push_back(std::make_unique<AudioBlock>());
    list.blocks[0]->attach(3, 4, array, false);
    list.blocks[0]->setChannelSilent(0, true);
    list.blocks[1]->allocate(2, 1024);
    list.blocks[1]->channelConfig = 2;
    float* const owned = list.blocks[1]->channels[0];

    // The attached block cannot be resized in place because its buffers belong to the caller. It
    // gets new ones for the same three channels, and its silent bit and configuration are set
    // anew. The owned block already holds 1024 frames, so only its valid count changes.
    list.resize(512);
    const AudioBlock& first = *list.blocks[0];
    EXPECT_TRUE(first.ownsBuffers);
    EXPECT_EQ(first.channelCount, 3u);
    EXPECT_EQ(first.channelConfig, 3);
    EXPECT_FALSE(first.isChannelSilent(0));
    EXPECT_NE(first.channels[0], a);
    EXPECT_EQ(first.frames, 512u);
    EXPECT_EQ(list.blocks[1]->channels[0], owned) << "large enough: kept";
    EXPECT_EQ(list.blocks[1]->capacity, 1024u);
    EXPECT_EQ(list.blocks[1]->frames, 512u);
    // The list records the requested size, even though one of its blocks has room for more.
    EXPECT_EQ(list.capacity, 512u);
    EXPECT_EQ(list.frames, 512u);

    list.clear();
    EXPECT_TRUE(list.blocks.empty());
    EXPECT_EQ(list.capacity + list.frames + list.frameOffset, 0u);
}

TEST(AudioBlockList, ClipAllSkipsBlocksWithoutData)
{
    AudioBlockList list;
    for (int i = 0; i < 2; ++i) {
        list.blocks.push_back(std::make_unique<AudioBlock>());
        list.blocks[i]->allocate(1, 4);
        std::fill_n(list.blocks[i]->channels[0], 4, 2.0f);
    }
    list.blocks[1]->allSilent = true;
    list.clipAll(1.0f);
    EXPECT_EQ(list.blocks[0]->channels[0][3], 1.0f);
    // A block marked silent keeps its old samples, above the limit or not, so they must not be
    // read as signal.
    EXPECT_EQ(list.blocks[1]->channels[0][3], 2.0f);
}

TEST(AudioBlock, AudioThreadOperationsAllocateNothing)
{
    AudioBlockList list;
    list.blocks.push_back(std::make_unique<AudioBlock>());
    list.resize(256);
    list.blocks[0]->allocate(2, 256);
    AudioBlock other;
    other.allocate(2, 256);
    fillNumbered(other);
    float buffer[256] = {};
    float* array[1] = { buffer };
    AudioBlock device;

    // Everything that has to allocate is set up before the counter starts. The calls below stay
    // within the 256 frames reserved, and the start is moved back to 0 before ensureSize so that
    // the full capacity is available again.
    zt::CountAllocations counter;
    list.blocks[0]->copyFrom(other, 0, 0, 256);
    list.clipAll(1.0f);
    list.blocks[0]->channelPeak(1);
    list.moveStart(16, 128, false);
    list.moveStart(0, 256, false);
    list.blocks[0]->ensureSize(2, 200);
    device.attach(1, 256, array, true);
    EXPECT_EQ(counter.count(), 0);
}

#ifndef NDEBUG
TEST(AudioBlockDeathTest, MoreThan512ChannelsIsAnInternalError)
{
    // The array has one entry while attach is told 513, so the count has to be refused before the
    // array is read.
    float* array[1] = {};
    const auto refused = testing::ExitedWithCode(1);
    const char* report
        = "box\\[Error .*audio_block.cpp:[0-9]+\n\nan audio block holds at most 512 channels\\]";
    // The statement runs in a child process that must exit with code 1. boxesToStderr comes first
    // in the comma expression because the pattern is matched against what the child writes to
    // stderr.
    EXPECT_EXIT((abtest::boxesToStderr(), AudioBlock().allocate(513, 1)), refused, report);
    EXPECT_EXIT((abtest::boxesToStderr(), AudioBlock().ensureSize(513, 1)), refused, report);
    EXPECT_EXIT((abtest::boxesToStderr(), AudioBlock().attach(513, 1, array, false)), refused, report);
}
#else
TEST(AudioBlock, MoreThan512ChannelsIsRefused)
{
    float* array[1] = {};
    AudioBlock block;
    block.allocate(2, 8);
    // With NDEBUG defined the process carries on, and each of the three refused calls must leave
    // the block with its 2 channels, 8 frames and its own buffers.
    block.allocate(513, 1);
    block.ensureSize(513, 1);
    block.attach(513, 1, array, false);
    EXPECT_EQ(block.channelCount, 2u);
    EXPECT_EQ(block.frames, 8u);
    EXPECT_TRUE(block.ownsBuffers);
}
#endif

} // namespace
