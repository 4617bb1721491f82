// MachFive keygroups translated into the target model from programs laid
// out byte by byte: a header, one keygroup record at 2700 and one sample
// reference at 3300 naming "tone.wav" in a folder of extracted samples;
// some cases add a performance record.

#include "sampleimport/formats/machfive/machfive_zone.h"
#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/tests/looped_wav.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/writer/mod_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace morvex::test {
namespace {

constexpr int64_t kM5Keygroup = 2700;
constexpr int64_t kM5Record = 3300;

struct MachFiveZoneProgram {
    ByteArray image;
    ByteArray perf;

    MachFiveZoneProgram()
    {
        image.Allocate(3400);
        image.ZeroMem(0, 3400);
        SetFourMotorola(image, 72, 2); // bend
        SetFourMotorola(image, 80, 16); // voices
        k(8, 127);
        k(16, 127);
        k(20, 60);
        k(48, 1); // key tracking on
        kf(72, 1.0f); // unity volume
        kf(104, 20000.0f);
        kf(284, 1.0f);
        SetFourMotorola(image, kM5Record + 24, 8);
        image.CopyString(uint64_t(kM5Record + 28), "tone.wav", 8);
    }
    void k(int64_t n, int32_t v) { SetFourMotorola(image, kM5Keygroup + n, v); }
    void kf(int64_t n, float v)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        SetFourMotorola(image, kM5Keygroup + n, int32_t(bits));
    }
    // A performance record at 0 (the array begins with "perf").
    void p(int64_t n, int32_t v)
    {
        if (perf.size() == 0) {
            perf.Allocate(kMachFivePerfBytes);
            perf.ZeroMem(0, kMachFivePerfBytes);
            perf.CopyString(0, "perf", 4);
            pf(100, 1.0f);
        }
        SetTwoMotorola(perf, n, v & 0xFFFF);
    }
    void pf(int64_t n, float v)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        SetFourMotorola(perf, n, int32_t(bits));
    }
    // A modulation entry: source number and depth.
    void entry(int64_t at, int32_t source, float depth)
    {
        k(at, source);
        kf(at + 4, depth);
    }
};

class MachFiveZoneTest : public ::testing::Test {
protected:
    void SetUp() override { writePlainWav(dir / "tone.wav", 1000); }

    CZantrelStruct zone(const MachFiveZoneProgram& program, int32_t index = 0, int32_t count = 1)
    {
        MachFiveZoneRef ref;
        ref.sampleFolder = u16(dir.path());
        ref.keygroupPos = kM5Keygroup;
        ref.sampleRecordPos = kM5Record;
        ref.sampleIndex = index;
        ref.sampleCount = count;
        CZantrelStruct z;
        EXPECT_EQ(GetMachFiveParams(z, program.image, program.perf, ref), 2);
        return z;
    }

    zt::TempDir dir;
};

const CMod* m5Routing(const CZantrelStruct& zone, int32_t source, int32_t target)
{
    for (int32_t i = 0; i < zone.modCount; ++i)
        if (zone.mods[size_t(i)].source == source && zone.mods[size_t(i)].target == target)
            return &zone.mods[size_t(i)];
    return nullptr;
}

TEST_F(MachFiveZoneTest, SampleRangesAndTuning)
{
    MachFiveZoneProgram program;
    program.k(4, 3);
    program.k(12, 1);
    program.k(44, 60);
    SetFourMotorola(program.image, 68, 50); // header fine tune
    CZantrelStruct z = zone(program);
    EXPECT_EQ(z.sampleFile, u16(dir / "tone.wav"));
    EXPECT_EQ(z.sample.name, u"tone");
    // Unlooped: the reader's loop end (the last frame) is the end.
    EXPECT_EQ(z.sample.sampleEnd, 999);
    EXPECT_EQ(z.sample.loopEnd, 999);
    EXPECT_EQ(z.sample.lowKey, 0);
    EXPECT_EQ(z.sample.lowVelocity, 0);
    EXPECT_EQ(z.sample.coarseTune, 1);
    EXPECT_EQ(z.sample.fineTune, 10);
    EXPECT_EQ(z.sample.rootKey, 60);
    EXPECT_EQ(z.maxVoices, 16);
    EXPECT_FLOAT_EQ(z.bendUp, 2.0f);
    EXPECT_FLOAT_EQ(z.zoneVolume, 0.0f);
    EXPECT_EQ(z.keyTracking, 0); // code 1 → |1 - 1|

    // A loop end below 32 (a 20-frame file): end and loop end are the frames.
    writePlainWav(dir / "short.wav", 20);
    program.image.CopyString(uint64_t(kM5Record + 28), "short.wa", 8);
    SetFourMotorola(program.image, kM5Record + 24, 9);
    program.image[uint64_t(kM5Record + 36)] = 'v';
    z = zone(program);
    EXPECT_EQ(z.sampleFile, u16(dir / "short.wav"));
    EXPECT_EQ(z.sample.sampleEnd, 20);
    EXPECT_EQ(z.sample.loopEnd, 20);

    program.k(4, 4);
    program.k(12, 2);
    program.k(44, -150);
    program.k(48, 0);
    SetFourMotorola(program.image, 68, 0);
    z = zone(program);
    EXPECT_EQ(z.sample.lowKey, 4);
    EXPECT_EQ(z.sample.lowVelocity, 2);
    EXPECT_EQ(z.sample.coarseTune, -1);
    EXPECT_EQ(z.sample.fineTune, -50);
    EXPECT_EQ(z.keyTracking, 1);
    EXPECT_EQ(z.keyTrackingPercent, 100);
}

TEST_F(MachFiveZoneTest, PerformanceRecordOverridesTheHeader)
{
    MachFiveZoneProgram program;
    program.k(4, 36);
    program.k(8, 96);
    SetFourMotorola(program.image, 60, 1); // header transpose: not read
    program.p(148, 1);
    program.p(150, 12);
    program.p(156, 7);
    program.p(160, 4);
    program.pf(164, 0.5f);
    program.p(134, 11);
    program.p(136, 1);
    program.p(138, 5);
    program.p(140, 10);
    program.p(142, 90);
    program.p(144, 1);
    program.p(146, 30);
    CZantrelStruct z = zone(program);
    EXPECT_EQ(z.sample.lowKey, 24);
    EXPECT_EQ(z.sample.highKey, 84);
    EXPECT_FLOAT_EQ(z.bendUp, 7.0f);
    EXPECT_EQ(z.maxVoices, 4);
    EXPECT_EQ(z.glideOn, 1);
    EXPECT_FLOAT_EQ(z.glideTime, 0.5f);
    ASSERT_EQ(z.ctlCount, 1);
    EXPECT_EQ(z.ctlNumber, 11);
    EXPECT_EQ(z.ctlHigh, 90);
    EXPECT_EQ(z.keySwitchLow, 30);

    // Shape 6 or more: no controller range. Without the override the header
    // applies (one octave of transpose); the record's key range clips.
    program.p(138, 6);
    program.p(148, 0);
    program.p(120, 1);
    program.p(122, 40);
    program.p(124, 70);
    program.p(126, 45);
    program.p(128, 60);
    z = zone(program);
    EXPECT_EQ(z.ctlCount, 0);
    EXPECT_EQ(z.sample.lowKey, 40);
    EXPECT_EQ(z.sample.highKey, 70);
    EXPECT_EQ(z.fadeLowKey, 5);
    EXPECT_EQ(z.fadeHighKey, 10);
    EXPECT_EQ(z.maxVoices, 16);
}

TEST_F(MachFiveZoneTest, PanFilterAndEnvelopes)
{
    MachFiveZoneProgram program;
    program.kf(88, -0.5f);
    program.k(100, 4);
    program.kf(104, 19999.9f);
    program.kf(108, 0.5f);
    program.kf(120, 0.25f);
    program.kf(272, 0.1f);
    program.kf(284, 0.5f);
    CZantrelStruct z = zone(program);
    EXPECT_EQ(z.pan, -63);
    EXPECT_EQ(z.filterOn, 1);
    EXPECT_EQ(z.filterType, 1);
    EXPECT_EQ(z.filterCutoff, 19999);
    EXPECT_EQ(z.filterResonance, 63);
    EXPECT_EQ(z.filterEnvIntensity, 31);
    EXPECT_EQ(z.filterEnvOn, 1);
    EXPECT_FLOAT_EQ(z.ampAttack, 0.1f);
    EXPECT_EQ(z.ampSustain, 63);

    // The second file of a stereo pair is hard right; 20000 Hz is no filter.
    program.kf(104, 20000.0f);
    z = zone(program, 1, 2);
    EXPECT_EQ(z.pan, 127);
    EXPECT_EQ(z.filterOn, 0);
    EXPECT_EQ(z.filterEnvOn, 0);
    EXPECT_EQ(zone(program, 0, 2).pan, -127);
}

TEST_F(MachFiveZoneTest, ModulationEntries)
{
    MachFiveZoneProgram program;
    // Pitch from LFO source 4 (MachFive LFO slot 0 at 116) at 12 semitones;
    // volume from source 6 (the same LFO, via the wheel).
    SetFourMotorola(program.image, 116 + 8, 0x40A00000); // 5.0 Hz
    program.entry(64, 4, 12.0f);
    program.entry(80, 6, 0.5f);
    program.entry(92, 5, 0.25f); // LFO slot 1: the second zone LFO
    program.entry(124, 10, 0.5f); // slot 2: a third LFO, no routing
    program.entry(132, 1, 0.5f); // not an LFO: no routing
    program.kf(292, 0.5f);
    program.kf(304, 1.0f);
    CZantrelStruct z = zone(program);
    const CMod* pitch = m5Routing(z, kSourceLfo1, kTargetPitch);
    ASSERT_NE(pitch, nullptr);
    EXPECT_EQ(pitch->amount, 1200);
    EXPECT_EQ(pitch->amountMin, -4800);
    const CMod* volume = m5Routing(z, kSourceLfo1, kTargetVolume);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->source2, kSourceModWheel);
    EXPECT_EQ(volume->amount, 63);
    EXPECT_EQ(volume->amount2, 63);
    EXPECT_NE(m5Routing(z, kSourceLfo2, kTargetPan), nullptr);
    EXPECT_EQ(m5Routing(z, 9, kTargetFilterCutoff), nullptr);
    EXPECT_EQ(z.modCount, 5);
    EXPECT_FLOAT_EQ(z.lfo1.frequency, 5.0f);
    const CMod* attack = m5Routing(z, kSourceVelocity, kTargetEnvAttackBase);
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(attack->amount, 63);
    const CMod* release = m5Routing(z, kSourceKeyPosition, kTargetEnvReleaseBase);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->amount, 63);

    // Half a semitone of pitch is no routing.
    MachFiveZoneProgram half;
    half.entry(64, 4, 0.5f);
    EXPECT_EQ(zone(half).modCount, 0);
}

TEST_F(MachFiveZoneTest, RecordsThatDoNotFitAndTheEntry)
{
    MachFiveZoneProgram program;
    RecordingWriter writer(RecordingWriter::recordings().emplace_back());
    MachFiveZoneRef ref;
    ref.sampleFolder = u16(dir.path());
    ref.keygroupPos = kM5Keygroup;
    ref.sampleRecordPos = kM5Record;
    EXPECT_EQ(AddMachFiveSample(writer, program.image, program.perf, ref), 2);
    ASSERT_EQ(RecordingWriter::recordings().back().zones.size(), 1u);

    CZantrelStruct z;
    ref.keygroupPos = 3400 - kMachFiveKeygroupBytes + 1;
    EXPECT_EQ(GetMachFiveParams(z, program.image, program.perf, ref), 1);
    ref.keygroupPos = kM5Keygroup;
    SetFourMotorola(program.image, kM5Record + 24, 200); // the name runs past the end
    EXPECT_EQ(GetMachFiveParams(z, program.image, program.perf, ref), 1);
    EXPECT_EQ(AddMachFiveSample(writer, program.image, program.perf, ref), 1);
    SetFourMotorola(program.image, kM5Record + 24, 8);
    program.p(148, 0);
    ref.perfPos = 1; // a performance record cut short
    EXPECT_EQ(GetMachFiveParams(z, program.image, program.perf, ref), 1);
    EXPECT_EQ(RecordingWriter::recordings().back().zones.size(), 1u);
}

} // namespace
} // namespace morvex::test
