// The zone's sample description and its loop slot table, against layouts
// built by python3's struct.
#include "engine/model/loop.h"
#include "engine/patchio/records/slot_tables.h"
#include "engine/patchio/records/small_records.h"
#include "engine/samples/playback_state.h"
#include "engine/serialisation/tests/ser_test_support.h"

#include <gtest/gtest.h>

namespace {

using sertest::Buffer;
using sertest::Reader;
using sertest::serErrorCode;

TEST(SmallRecordLayouts, TheSampleDescriptionHoldsTwoOffsetsBeforeZoneVersion150AndTheirDifferenceFrom150)
{
    // Unpadded, the first layout takes 34 bytes and the second 30; the difference is the one i32
    // saved by storing 200 in place of the offsets 300 and 100.
    const auto bytes = zt::pythonBytes(std::vector<std::string> {
        "struct.pack('<iiBiiiifBi', 2, 48000, 2, 1000, 300, 100, 64, 0.5, 1, 4000)",
        "struct.pack('<iiBiiifBi', 2, 48000, 2, 1000, 200, 64, 0.5, 1, 4000)" });
    ASSERT_EQ(bytes[0].size(), 34u);
    ASSERT_EQ(bytes[1].size(), 30u);

    PlaybackState old(0, 0);
    Reader in149(bytes[0]);
    SER::readZoneSampleInfo(old, in149, 149);
    EXPECT_EQ(in149.position(), 34);
    EXPECT_EQ(old.audioDataOffset, 300);
    EXPECT_EQ(old.containerOffset, 100);
    EXPECT_EQ(old.frameCount, 1000);
    EXPECT_EQ(old.rootKey, 64);
    EXPECT_EQ(old.factor, 0.5f);
    EXPECT_EQ(old.flag, 1);
    EXPECT_EQ(old.dataSize, 4000);
    // This flag is not in the record; the reader sets it itself.
    EXPECT_TRUE(old.regionComputed);

    Buffer out;
    SER::writeZoneSampleInfo(old, out);
    EXPECT_EQ(out.bytes(), bytes[1]) << "written in the current form: audio minus container offset";

    PlaybackState current(0, 0);
    // Set before the read, because the newer form has no field for it and the reader must not
    // reset it.
    current.containerOffset = 100;
    Reader in150(bytes[1]);
    SER::readZoneSampleInfo(current, in150, 150);
    EXPECT_EQ(in150.position(), 30);
    EXPECT_EQ(current.audioDataOffset, 200) << "the stored difference is read into the audio offset";
    EXPECT_EQ(current.containerOffset, 100) << "the container offset keeps its value";

    PlaybackState untouched(0, 0);
    // One byte short of the 30 that version 152 needs, so the failure comes at the very end. For
    // the sample rate to stay 0, no field may reach the object before the whole record is known to
    // be there.
    Reader shortIn(bytes[1].substr(0, 29));
    EXPECT_EQ(serErrorCode([&] { SER::readZoneSampleInfo(untouched, shortIn, 152); }), 5);
    EXPECT_EQ(untouched.sampleRate, 0) << "a short record changes nothing";
}

TEST(SmallRecordLayouts, ALoopMaskOf5ReadsLoops0And2AndResetsTheOthers)
{
    BLoop written[SER::kStoredLoopSlots];
    written[0].mode = BLoop::kModeUntilEnd;
    written[0].loopStart = 10;
    written[2].mode = BLoop::kModeOneShot;
    written[2].loopLength = 20;
    Buffer out;
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    SER::writeLoopSlots(out, written, wc);
    ASSERT_FALSE(out.bytes().empty());
    EXPECT_EQ(out.bytes()[0], '\x05');
    // One mask byte and two loop records of 28 bytes make 57. Bit 0 stands for slot 0 and bit 2
    // for slot 2, giving 1 + 4 = 5, and slots without a bit take no space.
    EXPECT_EQ(out.bytes().size(), 1u + 2u * (3u + 25u));

    BLoop loops[SER::kStoredLoopSlots];
    // Every slot starts with values that differ from the defaults, so a slot the reader merely
    // skips would still show 99 and 2.0 below.
    for (BLoop& l : loops) {
        l.mode = BLoop::kModeUntilRelease;
        l.loopStart = 99;
        l.loopTuning = 2.0f;
    }
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    Reader in(out.bytes());
    SER::readLoopSlots(in, loops, rc);
    EXPECT_EQ(loops[0].mode, BLoop::kModeUntilEnd);
    // The working start and length are filled from the stored loop, so they are ready after the
    // read without a further call.
    EXPECT_EQ(loops[0].workingStart, 10);
    EXPECT_EQ(loops[2].mode, BLoop::kModeOneShot);
    EXPECT_EQ(loops[2].workingLength, 20);
    for (int32_t i : { 1, 3, 4, 5, 6, 7 }) {
        EXPECT_EQ(loops[i].mode, BLoop::kModeOff) << i;
        EXPECT_EQ(loops[i].loopStart, 0) << i;
        EXPECT_EQ(loops[i].loopTuning, 1.0f) << i;
    }
}

} // namespace
