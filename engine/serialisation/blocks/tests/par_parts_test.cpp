// The typed parts of an internal modulator: LFO, envelopes, step modulator,
// envelope follower, glide; and the quick-browse record.

#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/serialisation/blocks/quick_browse_data.h"

#include "engine/serialisation/blocks/tests/blocks_test_support.h"

#include <string>
#include <typeinfo>
#include <vector>

namespace {

using blocktest::payloadOf;
using blocktest::readPayload;
using blocktest::readRecord;
using blocktest::recordOf;
using blocktest::serErrorCode;

// Reads and expects the SER error code; answers the code.
int readError(const std::string& bytes, SER::BSerializable& object, uint16_t version)
{
    return serErrorCode([&] { readPayload(bytes, object, version); });
}

// Waveform 5 is the one that stores levels. The other numbers all differ from the defaults, so a
// dropped field would show. Only the delay's note value is synced.
BParLFO multiLFO()
{
    BParLFO lfo;
    lfo.waveform = 5;
    lfo.delay = 10.0f;
    lfo.frequency = 2.0f;
    lfo.pulseWidth = 0.3f;
    lfo.startPhase = 0.1f;
    lfo.noteValueDelay.synced = true;
    lfo.noteValueDelay.length = 0.5f;
    const float levels[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    for (int i = 0; i < 5; ++i)
        lfo.levels[i] = levels[i];
    return lfo;
}

// The levels close the payload for waveform 5 and are left out for 4: 21 bytes of fields plus two
// note values of 13 make 47, and five levels bring it to 67. Version 112 is read too, with one
// float per note value.
TEST(ParLFO, LevelsFollowTheDelayNoteValueOnlyForTheMultiWaveform)
{
    const std::vector<std::string> expected = blocktest::pythonBytesEach({
        "struct.pack('<i4fB', 5, 10.0, 2.0, 0.3, 0.1, 1) + struct.pack('<fffB', -1, 0, 1, 0) + "
        "struct.pack('<fffB', 0.5, 0, 1, 0) + struct.pack('<5f', 0.1, 0.2, 0.3, 0.4, 0.5)",
        "struct.pack('<i4fB', 4, 10.0, 2.0, 0.3, 0.1, 1) + struct.pack('<fffB', -1, 0, 1, 0) + "
        "struct.pack('<fffB', 0.5, 0, 1, 0)",
        // Version 112: both note values in the short form.
        "struct.pack('<i4fBff5f', 5, 10.0, 2.0, 0.3, 0.1, 0, 0.5, -1.0, 1, 2, 3, 4, 5)",
    });
    BParLFO lfo = multiLFO();
    EXPECT_EQ(payloadOf(lfo), expected[0]);
    lfo.waveform = 4;
    EXPECT_EQ(payloadOf(lfo), expected[1]);

    BParLFO back;
    EXPECT_EQ(readPayload(expected[1], back, 113), 0); // stops after the delay note value
    EXPECT_EQ(back.waveform, 4);
    // No separate flag carries the sync state: a stored length of 0.5 reads as synced, while -1
    // stands for not synced.
    EXPECT_TRUE(back.noteValueDelay.synced);
    EXPECT_EQ(back.levels[4], 0.0f);

    BParLFO old;
    // A marker. The short form holds only the length, so this field must come through the read
    // unchanged, while mode is set to 1.
    old.noteValueFrequency.second = 7.0f;
    EXPECT_EQ(readPayload(expected[2], old, 112), 0);
    // The block remembers the version it was read from.
    EXPECT_EQ(old.blockVersion, 112);
    EXPECT_FALSE(old.normalizeMultiLFO);
    EXPECT_TRUE(old.noteValueFrequency.synced);
    EXPECT_EQ(old.noteValueFrequency.length, 0.5f);
    EXPECT_EQ(old.noteValueFrequency.mode, 1);
    EXPECT_EQ(old.noteValueFrequency.second, 7.0f);
    EXPECT_FALSE(old.noteValueDelay.synced);
    EXPECT_EQ(old.levels[4], 5.0f);
}

TEST(ParLFO, UnknownWaveformsAndVersionsAreRefused)
{
    BParLFO lfo = multiLFO();
    // 6 is the first value past the multi waveform.
    lfo.waveform = 6;
    EXPECT_EQ(serErrorCode([&] { payloadOf(lfo); }), 3);
    std::string stored = payloadOf(*std::make_unique<BParLFO>());
    // The waveform is the first field, stored low byte first, so changing byte 0 alone turns 0
    // into 6.
    stored[0] = 6;
    BParLFO back;
    EXPECT_EQ(readError(stored, back, 113), 3);
    // The waveform is made valid again, leaving the version as the only reason to fail. 111 and
    // 114 lie on either side of the accepted 112 and 113.
    stored[0] = 0;
    EXPECT_EQ(readError(stored, back, 111), 4);
    EXPECT_EQ(readError(stored, back, 114), 4);
}

TEST(ParLFO, ResetGivesTheParameterDefaults)
{
    BParLFO lfo = multiLFO();
    // These two values are what reading a version 112 payload leaves behind; a reset must bring
    // back the current ones.
    lfo.blockVersion = 112;
    lfo.normalizeMultiLFO = false;
    lfo.reset();
    EXPECT_EQ(lfo.waveform, 0);
    EXPECT_EQ(lfo.frequency, 1.0f);
    EXPECT_EQ(lfo.pulseWidth, 0.5f);
    EXPECT_EQ(lfo.delay, 0.0f);
    EXPECT_EQ(lfo.startPhase, 0.0f);
    EXPECT_EQ(lfo.levels[0], 0.0f);
    EXPECT_TRUE(lfo.normalizeMultiLFO);
    EXPECT_EQ(lfo.blockVersion, 113);
    // The note values keep their settings.
    EXPECT_TRUE(lfo.noteValueDelay.synced);
    EXPECT_EQ(lfo.noteValueFrequency.maximum, 213.1f);
}

// Version 16 alone does not tell how the grid is stored; the number of the writing program, passed
// in the read options, decides between 13 bytes and 4. From version 17 on it no longer matters.
TEST(ParEnv, FlexibleGridFormDependsOnTheWritingProgram)
{
    const std::vector<std::string> stored = blocktest::pythonBytesEach({
        // Version 16 from program 5.5.0: a full note value.
        "struct.pack('<iii6f', 1, 0, 1, 10, 1.0, 0.5, 20, 0.5, 0.25) + struct.pack('<fffB', 2.0, 3.0, 4.0, 1)",
        // From any other program: the short form.
        "struct.pack('<iii6ff', 1, 0, 1, 10, 1.0, 0.5, 20, 0.5, 0.25, 2.0)",
    });
    BParEnv_Ostrel full;
    EXPECT_EQ(readPayload(stored[0], full, 16, {0x050500FF}), 0);
    // releaseEnd is the index of the last point, not a count: 1 means points 0 and 1, each stored
    // as time, level and slope.
    EXPECT_EQ(full.releaseEnd, 1);
    EXPECT_EQ(full.times[1], 20.0f);
    EXPECT_EQ(full.slopes[1], 0.25f);
    EXPECT_EQ(full.levels[2], 0.0f); // left from the reset
    EXPECT_TRUE(full.noteValueGrid.synced);
    EXPECT_EQ(full.noteValueGrid.third, 4.0f);

    BParEnv_Ostrel shortGrid;
    EXPECT_EQ(readPayload(stored[1], shortGrid, 16, {0x050600FF}), 0);
    EXPECT_EQ(shortGrid.noteValueGrid.length, 2.0f);
    EXPECT_EQ(shortGrid.noteValueGrid.mode, 1);
    // The same full bytes from another program leave 9 bytes behind.
    BParEnv_Ostrel misread;
    // The short form takes 4 of the 13 grid bytes, hence 13 - 4 = 9 left.
    EXPECT_EQ(readPayload(stored[0], misread, 16, {0x050600FF}), 9);
    // Version 17 always carries the full form.
    BParEnv_Ostrel current;
    EXPECT_EQ(readPayload(stored[0], current, 17), 0);
}

TEST(ParEnv, FlexibleWriteOrderAndDamagedPointCounts)
{
    BParEnv_Ostrel envelope;
    // The default releaseEnd of 2 gives three points, so nine floats follow the three integers.
    EXPECT_EQ(payloadOf(envelope), zt::pythonBytes("struct.pack('<iii9f', 2, 0, 1, 250, 1.0, 0.125, 800, 0.3, 0.9, "
                                                   "1250, 0, 0.7) + struct.pack('<fffB', -1, 0, 1, 0)"));
    EXPECT_FALSE(envelope.noteValueGrid.wholeUnits);

    std::string damaged = payloadOf(envelope);
    damaged[0] = 32; // releaseEnd 32 would be a 33rd point
    BParEnv_Ostrel back;
    // A marker that differs from the default level of 0.3. It survives because the count is
    // checked before any point is stored, and releaseEnd keeps its old value as well.
    back.levels[1] = 0.7f;
    EXPECT_EQ(readError(damaged, back, 17), 3);
    EXPECT_EQ(back.releaseEnd, 2);
    EXPECT_EQ(back.levels[1], 0.7f);

    // With -1 the point loop has nothing to do: three integers (12 bytes) and the full grid note
    // value (13) remain. The reader accepts this as a valid envelope.
    envelope.releaseEnd = -1; // no points
    const std::string none = payloadOf(envelope);
    EXPECT_EQ(none.size(), 12u + 13u);
    EXPECT_EQ(readPayload(none, back, 17), 0);
    EXPECT_EQ(back.releaseEnd, -1);
}

TEST(ParEnv, AhdsrAndDbdLayouts)
{
    const std::vector<std::string> expected = blocktest::pythonBytesEach({
        "struct.pack('<6fB', -0.332, 1, 750, 0, 1050, 0.25, 0) + struct.pack('<fffB', -1, 0, 1, 0) * 4",
        // DBD 16: short note values and no switch byte; 17 adds the byte.
        "struct.pack('<5f', 100, -0.5, 200, 0.25, 0.5)",
        "struct.pack('<5fB', 100, -0.5, 200, 0.25, 0.5, 1)",
        "struct.pack('<3f', 100, -0.5, 200) + struct.pack('<fffB', 0.25, 0, 1, 1) * 2 + b'\\x01'",
    });
    BParEnv_AHDSR ahdsr;
    // The four unsynced note values follow the fields, each as 13 bytes.
    EXPECT_EQ(payloadOf(ahdsr), expected[0]);

    BParEnv_DBD dbd;
    // Set beforehand because version 16 has no byte for it; the read must not clear it.
    dbd.switchFlag = true;
    EXPECT_EQ(readPayload(expected[1], dbd, 16), 0);
    EXPECT_TRUE(dbd.switchFlag); // kept
    EXPECT_EQ(dbd.breakLevel, -0.5f);
    EXPECT_TRUE(dbd.noteValueDecay2.synced);
    EXPECT_EQ(dbd.noteValueDecay2.mode, 1);
    // Turned off again so that the true found below can only come from version 17's extra byte.
    dbd.switchFlag = false;
    EXPECT_EQ(readPayload(expected[2], dbd, 17), 0);
    EXPECT_TRUE(dbd.switchFlag);
    BParEnv_DBD current;
    EXPECT_EQ(readPayload(expected[3], current, 18), 0);
    // Writing gives back the same bytes, so version 18 is also the form the writer uses.
    EXPECT_EQ(payloadOf(current), expected[3]);
    EXPECT_EQ(readError(expected[3], current, 19), 4);
}

// Like the modulator, the envelope writes its type and then only the matching part, as a child
// chunk.
TEST(ParEnv, StoresThePartOfItsType)
{
    BParEnv envelope;
    envelope.type = BParEnv::kDBD;
    envelope.dbd.decay2 = 1234.0f;
    envelope.ahdsr.attack = 99.0f; // not stored
    const std::string record = recordOf(envelope);
    // flag 1, version 144, details (empty), basics (the type), children: the
    // DBD chunk (id 65).
    EXPECT_EQ(record.substr(0, 21), zt::pythonBytes("struct.pack('<BHIIiIH', 1, 144, 0, 4, 2, 48, 65)"));
    BParEnv back;
    readRecord(record, back);
    EXPECT_EQ(back.type, BParEnv::kDBD);
    EXPECT_EQ(back.dbd.decay2, 1234.0f);
    // The reading envelope keeps its own default; the 99 never reached the record.
    EXPECT_EQ(back.ahdsr.attack, 1.0f);

    envelope.type = 3;
    EXPECT_EQ(serErrorCode([&] { recordOf(envelope); }), 3);
}

// The payload announces 40 steps but the object holds 32. The other 8 must still be consumed, or
// the frequency would be read from step 32 instead of the 3.5 behind the steps.
TEST(ParArp, SurplusStepsAreSkippedBeforeTheFrequency)
{
    const std::vector<std::string> stored = blocktest::pythonBytesEach({
        "struct.pack('<iBiBI', 0, 1, 12, 2, 40) + struct.pack('<40f', *range(40)) + struct.pack('<f', 3.5) + "
        "struct.pack('<fffB', 0.25, 0, 1, 1)",
        "struct.pack('<iBiBI', 1, 0, 16, 0, 0) + struct.pack('<f', 1)",
    });
    BParArp arp;
    EXPECT_EQ(readPayload(stored[0], arp, 129), 0);
    EXPECT_EQ(arp.steps[0], 0.0f);
    EXPECT_EQ(arp.steps[31], 31.0f);
    EXPECT_EQ(arp.frequency, 3.5f);
    EXPECT_TRUE(arp.noteValueFrequency.synced);
    EXPECT_EQ(arp.numSteps, 12);
    EXPECT_TRUE(arp.snapTo12);
    EXPECT_TRUE(arp.singleTrigger); // a stored 2 reads true...
    const std::string written = payloadOf(arp);
    // Byte 9 follows the kind (4), the snap byte (1) and the step count (4).
    EXPECT_EQ(written[9], 1); // ...and is written back as 1
    // 14 bytes of header including the number of stored steps, then always all 32 steps although
    // numSteps is 12, the frequency and a full note value: 159 in total.
    EXPECT_EQ(written.size(), 14u + 32 * 4 + 4 + 13);

    EXPECT_EQ(readError(stored[1], arp, 129), 3); // kind 1 does not exist
    arp.kind = 1;
    EXPECT_EQ(serErrorCode([&] { payloadOf(arp); }), 3);
}

// The reset repeats an eight-step pattern four times over the 32 steps. The copy must keep the
// note value's settings, its range and its dynamic type.
TEST(ParArp, ResetAndCopies)
{
    BParArp arp;
    arp.steps[9] = 0.9f;
    arp.numSteps = 3;
    arp.reset();
    const float pattern[8] = {0.25f, -0.5f, 0.5f, 0.0f, 0.8f, -0.8f, -0.25f, 0.5f};
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(arp.steps[i], pattern[i % 8]) << i;
    EXPECT_EQ(arp.numSteps, 16);
    EXPECT_EQ(arp.frequency, 1.0f);
    EXPECT_EQ(arp.blockVersion, 0x81);

    arp.noteValueFrequency.synced = true;
    arp.noteValueFrequency.length = 0.75f;
    arp.noteValueFrequency.minimum = 0.5f;
    arp.noteValueFrequency.maximum = 7.0f;
    const BParArp copy(arp);
    EXPECT_EQ(typeid(copy.noteValueFrequency), typeid(BNoteValueFreq));
    EXPECT_TRUE(copy.noteValueFrequency.synced);
    EXPECT_EQ(copy.noteValueFrequency.length, 0.75f);
    EXPECT_EQ(copy.noteValueFrequency.minimum, 0.5f);
    EXPECT_EQ(copy.noteValueFrequency.maximum, 7.0f);
    // 120 per minute is 2 per second, and 2 / 0.75 gives 2.6667.
    EXPECT_FLOAT_EQ(copy.noteValueFrequency.toPhysical(1.0f, 120.0f), 2.6666667f);
}

// The glide mode is numbered differently in memory and in storage: a stored 2 is the time mode,
// while 2 in memory is no mode at all and a stored 0 is refused.
TEST(ParGlideAndFollower, ModesVersionsAndDefaults)
{
    const std::vector<std::string> stored = blocktest::pythonBytesEach({
        "struct.pack('<iff', 2, 300, 0.5)",
        "struct.pack('<iffffB', 0, 300, 0.5, 0, 1, 0)",
        "struct.pack('<4f', 25, 750, 0, -12)",
    });
    BParGlide glide;
    EXPECT_EQ(readPayload(stored[0], glide, 80), 0);
    EXPECT_EQ(glide.mode, BParGlide::kTimeMode);
    EXPECT_TRUE(glide.noteValueTime.synced);
    // The explicit length is needed because the string contains zero bytes.
    EXPECT_EQ(payloadOf(glide).substr(0, 4), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(readError(stored[1], glide, 81), 3); // stored mode 0
    glide.mode = 2;
    EXPECT_EQ(serErrorCode([&] { payloadOf(glide); }), 3);
    glide.reset();
    EXPECT_EQ(glide.mode, BParGlide::kSpeedMode);
    EXPECT_EQ(glide.speed, 250.0f);
    EXPECT_EQ(glide.noteValueTime.maximum, 2500.0f);
    EXPECT_EQ(glide.blockVersion, 81);

    BParEnvF follower;
    // A fresh follower writes exactly these four floats, so they are its defaults.
    EXPECT_EQ(payloadOf(follower), stored[2]);
    EXPECT_EQ(readError(stored[2], follower, 97), 4);
}

TEST(QuickBrowse, OneValue)
{
    QuickBrowseData data;
    EXPECT_EQ(data.value, 0);
    data.value = -7;
    const std::string record = recordOf(data);
    // An unstructured record has flag 0, and its payload directly follows the version with no
    // section sizes.
    EXPECT_EQ(record, zt::pythonBytes("struct.pack('<BHi', 0, 1, -7)"));
    QuickBrowseData back;
    readRecord(record, back);
    EXPECT_EQ(back.value, -7);
    EXPECT_EQ(data.chunkId(), 78);
}

} // namespace
