// The MPC layer converter on a small program written at the record
// offsets, with the layer's sample as a WAV file of its own.

#include "sampleimport/formats/mpc/mpc_zone.h"
#include "sampleimport/samples/tests/looped_wav.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

namespace morvex::test {
namespace {

// Both records share one block of 600 bytes. The tests reach up to pad offset 144, which is byte
// 244, so the pad's fields end before the layer at 400 and neither record overwrites the other.
constexpr int64_t kMpcPad = 100;
constexpr int64_t kMpcLayer = 400;

// A small program that converts as it stands. The table-driven cases build a new one per row, so a
// byte changed for one row cannot leak into the next.
struct MPCProgram {
    zt::TempDir dir;
    ByteArray bytes;
    CWaveMap waves;

    MPCProgram()
    {
        bytes.Allocate(600);
        bytes.CopyString(uint64_t(kMpcLayer), "KICK", 4);
        layer(22) = 1;
        bytes[21] = 1;
        const std::filesystem::path wav = dir.path() / "kick.wav";
        writeLoopedWav(wav, 1, 500, 0, 0);
        // SNARE takes index 0 and points at a file that does not exist, so KICK lands on index 1.
        // A converter that took the first entry, or left csoIndex at zero, would then fail the
        // checks.
        waves.Set(0, u"/nonexistent/snare.wav", u"SNARE", 0, u"");
        waves.Set(1, u16(wav), u"KICK", 1, u"");
    }
    uint8_t& pad(int64_t n) { return bytes[uint64_t(kMpcPad + n)]; }
    uint8_t& layer(int64_t n) { return bytes[uint64_t(kMpcLayer + n)]; }

    MPCZoneRef ref(int32_t single = 0) const
    {
        MPCZoneRef r;
        r.singleSample = single;
        r.padPos = kMpcPad;
        r.layerPos = kMpcLayer;
        r.keyLow = 36;
        r.keyHigh = 38;
        r.velocityLow = 1;
        r.velocityHigh = 120;
        return r;
    }
    int32_t convert(CZantrelStruct& zone, int32_t single = 0) const
    {
        return GetMPCParams(zone, bytes, waves, ref(single));
    }
};

TEST(MPCParams, LevelsPanAndTuning)
{
    struct Level {
        uint8_t pad, layer;
        float db;
    };
    // Pad and layer level act together: 60 and 60 give 0 dB. With both at zero the result has to
    // be the finite floor of -96, since the logarithm of zero has no usable value.
    for (const Level l : { Level { 60, 60, 0.0f }, Level { 15, 0, -62.5f }, Level { 0, 0, -96.0f } }) {
        MPCProgram prog;
        prog.pad(143) = l.pad;
        prog.layer(17) = l.layer;
        CZantrelStruct zone;
        ASSERT_EQ(prog.convert(zone), 2);
        EXPECT_FLOAT_EQ(zone.zoneVolume, l.db) << int(l.pad) << " + " << int(l.layer);
    }
    struct Pan {
        uint8_t value;
        int32_t pan;
    };
    // Pan is stored as 0 to 100 with 50 in the middle and spreads to -127 to 127, 2.54 steps for
    // each stored one.
    for (const Pan p : { Pan { 50, 0 }, Pan { 0, -127 }, Pan { 100, 127 } }) {
        MPCProgram prog;
        prog.pad(144) = p.value;
        CZantrelStruct zone;
        ASSERT_EQ(prog.convert(zone), 2);
        EXPECT_EQ(zone.pan, p.pan) << int(p.value);
    }
    MPCProgram prog;
    // The two tunings add up: 300 - 50 = 250, which splits into coarse 2 and fine 50. The pad's
    // part is negative, so a two-byte value read without its sign, 65486, would break the sum.
    SetTwoIntel(prog.bytes, kMpcLayer + 20, 300);
    SetTwoIntel(prog.bytes, kMpcPad + 96, -50);
    prog.pad(99) = 4;
    CZantrelStruct zone;
    ASSERT_EQ(prog.convert(zone), 2);
    EXPECT_EQ(zone.sample.coarseTune, 2);
    EXPECT_EQ(zone.sample.fineTune, 50);
    EXPECT_EQ(zone.sample.lowKey, 36);
    EXPECT_EQ(zone.sample.highVelocity, 120);
    EXPECT_EQ(zone.sample.csoIndex, 1);
    EXPECT_EQ(zone.keyTracking, 0);
    EXPECT_EQ(zone.oneShot, 0);
    EXPECT_EQ(zone.monoMode, 0);
    EXPECT_EQ(zone.exclusiveClass, 4);
}

TEST(MPCParams, FilterAndEnvelopeModes)
{
    struct Filter {
        uint8_t on, cutoff, kind;
        int32_t filterOn, type;
    };
    // The filter is on only when its switch is set and the cutoff is below 100: 99 leaves it on,
    // 100 does not. Kinds 2 and 3 become types 2 and 1, and the unlisted kind 9 falls back to 0.
    for (const Filter f : { Filter { 1, 100, 1, 0, 0 }, Filter { 0, 50, 2, 0, 0 }, Filter { 1, 99, 2, 1, 2 },
             Filter { 1, 40, 3, 1, 1 }, Filter { 1, 40, 9, 1, 0 } }) {
        MPCProgram prog;
        prog.pad(113) = f.on;
        prog.pad(114) = f.cutoff;
        prog.pad(17) = f.kind;
        prog.pad(115) = 100;
        CZantrelStruct zone;
        ASSERT_EQ(prog.convert(zone), 2);
        EXPECT_EQ(zone.filterOn, f.filterOn) << int(f.cutoff);
        EXPECT_EQ(zone.filterType, f.type) << int(f.kind);
        if (f.filterOn == 1) {
            EXPECT_EQ(zone.filterCutoff, CutoffToHz(f.cutoff, 100));
            EXPECT_EQ(zone.filterResonance, 127);
        } else {
            EXPECT_EQ(zone.filterCutoff, 20000);
        }
    }
    // The byte at 104 decides where the one stored time of 40 goes. Set, it becomes the release
    // and the decay is fixed at 0.25; clear, it becomes the decay and the release is fixed at 20.
    MPCProgram decay;
    decay.pad(104) = 1;
    decay.pad(103) = 40;
    CZantrelStruct zone;
    ASSERT_EQ(decay.convert(zone), 2);
    EXPECT_EQ(zone.ampDecay, 0.25f);
    EXPECT_EQ(zone.ampRelease, ToTime(40, kMPCProgramFileCode));
    decay.pad(104) = 0;
    CZantrelStruct held;
    ASSERT_EQ(decay.convert(held), 2);
    EXPECT_EQ(held.ampDecay, ToTime(40, kMPCProgramFileCode));
    EXPECT_EQ(held.ampRelease, 20.0f);
}

TEST(MPCParams, NamesAreLookedUpNeverUsedAsPaths)
{
    {
        MPCProgram prog;
        // The fourth byte, a null, wipes the K that KICK left behind, so the name ends after HAT.
        prog.bytes.CopyString(uint64_t(kMpcLayer), "HAT\0", 4);
        CZantrelStruct zone;
        EXPECT_EQ(prog.convert(zone), 1) << "no such sample name";
    }
    {
        MPCProgram prog;
        prog.bytes.CopyString(uint64_t(kMpcLayer), "SNARE", 5);
        CZantrelStruct zone;
        EXPECT_EQ(prog.convert(zone), 1) << "its file does not exist";
    }
    {
        MPCProgram prog;
        // An empty name is no error, unlike an unknown one: the zone converts with 2 and has no
        // sample file.
        prog.layer(0) = 0;
        CZantrelStruct zone;
        EXPECT_EQ(prog.convert(zone), 2);
        EXPECT_TRUE(zone.sampleFile.empty());
        WriterRecord record;
        RecordingWriter writer(record);
        EXPECT_EQ(ConvertMPCZone(writer, prog.bytes, prog.waves, prog.ref()), 2);
    }
    {
        MPCProgram prog;
        CZantrelStruct zone;
        EXPECT_EQ(GetMPCParams(zone, prog.bytes, prog.waves, [&] {
            MPCZoneRef r = prog.ref();
            r.padPos = 500; // the pad record runs past the bytes
            return r;
        }()), 1);
    }
}

TEST(MPCParams, SingleSampleTakesTheWholeFile)
{
    MPCProgram prog;
    prog.pad(1) = 1;
    CZantrelStruct zone;
    ASSERT_EQ(prog.convert(zone, 1), 2);
    EXPECT_EQ(zone.sample.csoIndex, 1);
    // The length of 500 comes from the WAV file; the loop end names the last position itself,
    // hence 499.
    EXPECT_EQ(zone.sample.sampleEnd, 500);
    EXPECT_EQ(zone.sample.loopEnd, 499);
    EXPECT_EQ(zone.sample.rootKey, 36);
    EXPECT_EQ(zone.sample.lowKey, 36);
    EXPECT_EQ(zone.keyTracking, 0);
    EXPECT_EQ(zone.ampDecay, 1.0f);
    EXPECT_EQ(zone.velToVolume, 70);
    EXPECT_EQ(zone.lfo1.frequency, 3.0f);
}

} // namespace
} // namespace morvex::test
