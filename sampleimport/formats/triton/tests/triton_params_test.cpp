// A Triton program record's oscillator block 1 as a multisample template:
// velocity range, LFO shapes, the tune read both as octave and semitone and
// as one signed 16-bit value, pan and level, and the routing table.

#include "sampleimport/formats/triton/triton_listing.h"
#include "sampleimport/formats/triton/triton_params.h"
#include "sampleimport/samples/time_module.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace morvex {
namespace {

// A 540-byte program record with the given bytes of oscillator block 1
// (offset b from 230) and a velocity split of 1 unless one is given.
ByteArray tptRecord(std::initializer_list<std::pair<int, int>> block, int mode = 0)
{
    ByteArray record;
    record.Allocate(540);
    record.ZeroMem(0, 540);
    // Byte 204 is the program's mode byte. It lies before oscillator block 1 and so has a
    // parameter of its own.
    record[204] = static_cast<uint8_t>(mode);
    // The split is set before the loop, so a pair { 9, value } in `block` replaces it. A split of
    // 0 would make GetTritonProgramParams stop early and leave nothing to check.
    record[230 + 9] = 1;
    for (const auto& [b, value] : block)
        record[static_cast<uint64_t>(230 + b)] = static_cast<uint8_t>(value);
    return record;
}

// Only the first modCount entries are copied, since the rest of zone.mods holds no routing of this
// zone.
std::vector<CMod> tptMods(const CZantrelStruct& zone)
{
    return std::vector<CMod>(zone.mods.begin(), zone.mods.begin() + zone.modCount);
}

TEST(TritonParams, VelocityVoiceModeAndShapes)
{
    CZantrelStruct zone;
    // Split 64 gives a highest velocity of 63, because the split value itself already belongs to
    // the next slot.
    EXPECT_EQ(GetTritonProgramParams(tptRecord({ { 9, 64 }, { 10, 1 }, { 11, 127 }, { 12, 0 }, { 22, 2 } }, 2), zone),
              1);
    EXPECT_EQ(zone.paramsApplied, 1);
    EXPECT_EQ(zone.sample.lowVelocity, 1);
    EXPECT_EQ(zone.sample.highVelocity, 63) << "below the split";
    EXPECT_EQ(zone.monoMode, 1);
    EXPECT_EQ(zone.lfo1.waveform, 0);
    EXPECT_EQ(zone.lfo2.waveform, CZantrelStruct().lfo2.waveform) << "waveform 2 keeps the shape";
    EXPECT_FLOAT_EQ(zone.lfo1.frequency, ToLFOTime(0, 215));
    EXPECT_EQ(zone.ampFlex, 1);
    EXPECT_EQ(zone.filterCutoff, 20000);

    // Bit 1 of the mode alone gives mono mode 1, and bit 3 added to it gives 2.
    CZantrelStruct legato;
    GetTritonProgramParams(tptRecord({}, 2 | 8), legato);
    EXPECT_EQ(legato.monoMode, 2);

    // Pan 7 is a marker. Byte 149 is 0 and would turn it into -128, as the `left` zone in the next
    // test shows, so an unchanged 7 proves that the call stopped before that step.
    CZantrelStruct stopped;
    stopped.pan = 7;
    EXPECT_EQ(GetTritonProgramParams(tptRecord({ { 9, 0 }, { 149, 0 } }), stopped), 0);
    EXPECT_EQ(stopped.paramsApplied, 1) << "marked filled before it stops";
    EXPECT_EQ(stopped.pan, 7) << "nothing else is filled";
    EXPECT_EQ(stopped.modCount, 0);
}

TEST(TritonParams, TuneLevelPanAndEnvelopes)
{
    CZantrelStruct zone;
    // Bytes 32 and 33 are used twice. As one signed value, 0xFF00 is -256 cents, which splits into
    // -2 semitones and -56 cents. As an octave, 0xFF is -1, which moves the root from 60 to 48 and
    // the top key from 127 to 115, while the low key stops at 0.
    GetTritonProgramParams(tptRecord({ { 32, 0xFF }, { 33, 0 }, { 116, 99 }, { 149, 64 }, { 126, 99 }, { 127, 10 },
                                       { 132, 50 }, { 44, 1 }, { 45, 30 } }),
                           zone);
    EXPECT_EQ(zone.sample.coarseTune, -2) << "0xFF00 read as -256 cents";
    EXPECT_EQ(zone.sample.fineTune, -56);
    EXPECT_EQ(zone.sample.rootKey, 48) << "and the keys one octave down";
    EXPECT_EQ(zone.sample.lowKey, 0);
    EXPECT_EQ(zone.sample.highKey, 115);
    EXPECT_FLOAT_EQ(zone.zoneVolume, 1.0f) << "level 99 is the factor 1";
    EXPECT_EQ(zone.pan, 0);
    const CEnv& amp = zone.flexEnv[CZantrelStruct::kVolumeEnv];
    EXPECT_EQ(amp.loopIndex, 3);
    EXPECT_EQ(amp.endIndex, 4);
    EXPECT_EQ(amp.levels[0], 127);
    EXPECT_EQ(amp.levels[3], 64) << "50 x 127/99 truncated";
    // The expected time comes from the same ToTime call, so this checks which byte and rate go in,
    // not the curve itself.
    EXPECT_FLOAT_EQ(amp.times[0], ToTime(10, 215));
    EXPECT_FLOAT_EQ(zone.ampAttack, ToTime(10, 215));
    EXPECT_EQ(zone.ampSustain, 64);
    EXPECT_EQ(zone.glideOn, 1);
    EXPECT_FLOAT_EQ(zone.glideTime, 30.0f);

    CZantrelStruct left;
    GetTritonProgramParams(tptRecord({ { 149, 0 }, { 116, 0 } }), left);
    EXPECT_EQ(left.pan, -128);
    EXPECT_FLOAT_EQ(left.zoneVolume, 0.0f);
    EXPECT_EQ(left.glideOn, 0);
}

TEST(TritonParams, SourceNumbersTranslate)
{
    const std::vector<std::pair<int, int>> table {
        { 0, 0 }, { 1, 11 }, { 2, 10 }, { 3, 9 }, { 4, 7 }, { 5, 8 }, { 6, 6 }, { 14, 6 }, { 15, 1 }, { 16, 16 },
        { 17, 3 }, { 18, 4 }, { 19, 2 }, { 20, 2 }, { 23, 260 }, { 24, 272 }, { 25, 274 }, { 26, 0 }, { 33, 0 },
        { 34, 321 }, { 37, 336 }, { 39, 18 }, { 40, 339 }, { 41, 30 }, { 42, 0 }, { 255, 0 },
    };
    for (const auto& [source, code] : table) {
        // 99 is a marker: the call has to write 0 into `second` even where a source has only one
        // code.
        int32_t second = 99;
        EXPECT_EQ(ModSrcTypeTriton(source, second), code) << source;
        EXPECT_EQ(second, 0) << source;
    }
    int32_t second = 0;
    // Source 22 is the case with two codes, 2 as the result and 3 in `second`.
    EXPECT_EQ(ModSrcTypeTriton(22, second), 2);
    EXPECT_EQ(second, 3);
}

TEST(TritonParams, RoutingRows)
{
    // Source 21 reaches the wheel and aftertouch: two volume routings.
    CZantrelStruct zone;
    GetTritonProgramParams(tptRecord({ { 118, 21 }, { 119, 10 } }), zone);
    std::vector<CMod> mods = tptMods(zone);
    ASSERT_EQ(mods.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(mods[i].target, 2);
        EXPECT_EQ(mods[i].source, i == 0 ? 2 : 3);
        EXPECT_EQ(mods[i].amount, 10);
        EXPECT_EQ(mods[i].amountMin, -99);
        // The span counts both ends: -99 to 99 makes 199 values.
        EXPECT_EQ(mods[i].amountSpan, 199);
    }

    // These three sources translate to code 0 in the table above, and a routing without a source
    // isn't added even though its amount is 10.
    for (const int source : { 42, 26, 33 }) {
        CZantrelStruct none;
        GetTritonProgramParams(tptRecord({ { 118, source }, { 119, 10 } }), none);
        EXPECT_EQ(none.modCount, 0) << source;
    }

    // Pitch: 12/127 per step, in thousandths; LFO 1 on pitch in cents.
    CZantrelStruct pitch;
    GetTritonProgramParams(tptRecord({ { 36, 16 }, { 37, 64 }, { 42, 0xF7 } }), pitch);
    mods = tptMods(pitch);
    ASSERT_EQ(mods.size(), 2u);
    EXPECT_EQ(mods[0].source, 16);
    EXPECT_EQ(mods[0].target, 4);
    // 64 x 12 / 127 is about 6.05 semitones. It is cut to 6 before the step to thousandths, so the
    // result is 6000 and not 6047.
    EXPECT_EQ(mods[0].amount, 6000) << "64 x 12/127 truncated";
    EXPECT_EQ(mods[0].amountMin, -2400);
    EXPECT_EQ(mods[0].amountSpan, 4801);
    EXPECT_EQ(mods[1].source, 7);
    // 0xF7 is -9 as a signed byte, and -9 x 2400 / 99 = -218.18 is cut towards zero.
    EXPECT_EQ(mods[1].amount2, -218) << "-9 x 2400/99 truncated";
    EXPECT_EQ(mods[1].amount2Span, 4800);

    // Filter groups: the second reads its amounts 15 bytes on.
    CZantrelStruct oneGroup;
    GetTritonProgramParams(tptRecord({ { 80, 7 } }), oneGroup);
    EXPECT_EQ(oneGroup.modCount, 0) << "b 80 belongs to a second group";
    CZantrelStruct twoGroups;
    // Byte 56 switches the second group on. Its amounts lie at 65 + 15 = 80 and 76 + 15 = 91,
    // while the source byte 61 isn't moved.
    GetTritonProgramParams(tptRecord({ { 56, 1 }, { 80, 7 }, { 61, 16 }, { 91, 5 } }), twoGroups);
    mods = tptMods(twoGroups);
    ASSERT_EQ(mods.size(), 2u);
    EXPECT_EQ(mods[0].source, 16) << "source byte 61 serves every group";
    EXPECT_EQ(mods[0].source2, 10);
    EXPECT_EQ(mods[0].amount2, 5);
    EXPECT_EQ(mods[1].source, 6) << "key tracking at 65 + 15";
    EXPECT_EQ(mods[1].target, 1);
    EXPECT_EQ(mods[1].amount, 7);

    // The amplitude-section modulation reaches each target bit of b 105.
    CZantrelStruct amplitude;
    // 5 sets bits 0 and 2 of the target byte, so one source and amount yield two routings.
    GetTritonProgramParams(tptRecord({ { 105, 5 }, { 110, 15 }, { 111, 20 } }), amplitude);
    mods = tptMods(amplitude);
    ASSERT_EQ(mods.size(), 2u);
    EXPECT_EQ(mods[0].target, 38);
    EXPECT_EQ(mods[1].target, 39);
}

TEST(TritonParams, BytesPastTheRecordReadAsZero)
{
    ByteArray record;
    // 240 bytes end exactly with the split at 230 + 9 = 239. The split is there, so the call
    // doesn't stop early, and every later byte of the block is missing.
    record.Allocate(240);
    record.ZeroMem(0, 240);
    record[239] = 64;
    CZantrelStruct zone;
    EXPECT_EQ(GetTritonProgramParams(record, zone), 1);
    EXPECT_EQ(zone.sample.highVelocity, 0) << "the top byte lies beyond the record";
    // A missing pan byte counts as 0, which is the far left and not the centre value 64.
    EXPECT_EQ(zone.pan, -128);
    MarkTemplateReady(zone);
    EXPECT_EQ(zone.paramsApplied, 1);
}

} // namespace
} // namespace morvex
