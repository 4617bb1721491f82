/*
 * Checks how a BDsp lays out its scratch memory and what state it starts in. One block holds a row
 * of 233'600 bytes for each render thread, and the voice, speed and control buffer pointers are
 * compared with offsets computed from the start of that block. Further tests cover the step to the
 * next meter entry at a block's end and a constructor that throws when the object pool can't
 * supply the block. All tests use the PoolsTest fixture, since the scratch memory comes from the
 * global object pool.
 */
#include "engine/model/dsp.h"

#include "engine_test_support.h"
#include "test_dsp.h"

#include <gtest/gtest.h>

namespace {

using namespace enginetest;

using DspTest = PoolsTest;

TEST_F(DspTest, OneThreadBacksRowZeroOnly)
{
    TestDsp dsp(1);
    // A row is 33 buffers of 4096 bytes (16 A, 16 B, one speed buffer) plus 769 control buffers of
    // 128 bytes: 135'168 + 98'432 = 233'600. The alignment is added once for the block, not for
    // each row.
    EXPECT_EQ(dsp.scratchBlock().byteSize(), 233'600u + BDsp::kScratchAlignment);
    EXPECT_EQ(dsp.modBuffers.elementCount(), 1);
    EXPECT_NE(dsp.voiceBuffersA[0][0], nullptr);
    // Rows without a thread keep null pointers, so code that walks all rows has to check before it
    // writes.
    EXPECT_EQ(dsp.voiceBuffersA[1][0], nullptr);
    EXPECT_EQ(dsp.voiceBuffersB[1][15], nullptr);
    EXPECT_EQ(dsp.speedBuffers[1], nullptr);
    // Built empty: the render threads' pools hold nothing until sized.
    for (const auto& kind : dsp.threadPools)
        for (const auto& pool : kind) {
            EXPECT_EQ(pool.capacity(), 0);
            EXPECT_EQ(pool.firstChunk(), nullptr);
        }
    // Display entries start with nothing to show.
    EXPECT_EQ(dsp.modDisplayBanks[1][3503].count, 0);
    EXPECT_EQ(dsp.threadClocks[15].frameClock, 1u);
    EXPECT_EQ(dsp.threadClocks[15].renderSerial, 1u);
}

TEST_F(DspTest, SixteenThreadsShareOneScratchBlockInRowsOfBuffersFourKilobytesApart)
{
    TestDsp dsp(16);
    ASSERT_EQ(dsp.scratchBlock().byteSize(), 3'737'600u + BDsp::kScratchAlignment);
    ASSERT_EQ(dsp.modBuffers.elementCount(), 16);
    // The rows start on the block's first cache line.
    const auto* base = reinterpret_cast<const char*>(dsp.scratchRows());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 64, 0u);
    // The block itself may start anywhere, so the rows begin at the next multiple of 64, fewer
    // than 64 bytes in. The added alignment bytes pay for this shift.
    EXPECT_LT(base - static_cast<const char*>(dsp.scratchBlock().data()), 64);
    for (int32_t t = 0; t < 16; ++t) {
        const char* row = base + size_t(t) * 233'600;
        for (int32_t c = 0; c < 16; ++c) {
            EXPECT_EQ(reinterpret_cast<const char*>(dsp.voiceBuffersA[t][c]), row + c * 4096);
            EXPECT_EQ(reinterpret_cast<const char*>(dsp.voiceBuffersB[t][c]), row + (16 + c) * 4096);
        }
        EXPECT_EQ(reinterpret_cast<const char*>(dsp.speedBuffers[t]), row + 32 * 4096);
        const BModBufferManager* manager = dsp.modBuffers.element(t);
        EXPECT_EQ(reinterpret_cast<const char*>(manager->controlBuffers[0]), row + 33 * 4096);
        EXPECT_EQ(reinterpret_cast<const char*>(manager->controlBuffers[768]), row + 33 * 4096 + 768 * 128);
        EXPECT_EQ(manager->slots[3503].ownerTag, 0);
        EXPECT_EQ(manager->slots[3503].inUse, 0);
        EXPECT_EQ(manager->slots[3503].buffer, nullptr);
    }
    // The last control buffer ends where the block ends.
    EXPECT_EQ(reinterpret_cast<const char*>(dsp.modBuffers.element(15)->controlBuffers[768]) + 128,
              base + 3'737'600);
}

TEST_F(DspTest, AdvanceBlockMovesEveryEditedGroupMeterOnToAClearedEntry)
{
    TestDsp dsp(1);
    for (BPeakMeter& meter : dsp.editedGroupMeters) {
        // 31 is the last entry, so the advance has to wrap to 0. The 0.5 left there is an old
        // level that must be cleared before new peaks are gathered.
        meter.writeIndex = 31;
        meter.levels[0] = 0.5f;
    }
    dsp.advanceBlock();
    for (const BPeakMeter& meter : dsp.editedGroupMeters) {
        EXPECT_EQ(meter.writeIndex, 0u);
        EXPECT_EQ(meter.levels[0], 0.0f);
    }
}

TEST_F(DspTest, WithoutItsScratchMemoryNoDspIsMade)
{
    globalObjectPool()->setFixed(true); // 1 MiB pages cannot take 16 threads
    EXPECT_THROW(TestDsp dsp(16), BEngineMemoryError);
    // The pool is global, so the fixed setting has to be undone or later tests would run out of
    // memory too.
    globalObjectPool()->setFixed(false);
}

} // namespace
