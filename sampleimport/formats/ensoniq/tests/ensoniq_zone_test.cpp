// The Ensoniq wave-sample converter and its modulation on a small
// instrument image written byte by byte at the record offsets: one layer
// record and one wave-sample record.

#include "sampleimport/formats/ensoniq/ensoniq_zone.h"
#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/writer/mod_codes.h"

#include <gtest/gtest.h>

namespace morvex::test {
namespace {

// The two records sit at fixed places, far enough apart not to overlap. The image ends at 1400, so
// the wave record has 400 bytes.
constexpr int64_t kEnsLayer = 700;
constexpr int64_t kEnsWave = 1000;

// The tests set just the bytes they exercise and count on the rest being zero. Offsets passed to
// wave() and layer() are relative to their record, while image[] takes absolute positions for the
// instrument header. convert() runs the whole conversion of a zone, and mods() runs the modulation
// step alone.
struct EnsoniqImage {
    ByteArray image;
    CWaveMap waves;

    EnsoniqImage()
    {
        image.Allocate(1400);
        // Pressure mode 2 leaves pressure routings alone.
        image[550] = 2;
        // The locator is a big-endian word, and 1600 selects bit 0 in the layer masks.
        SetTwoMotorola(image, kEnsLayer + 4, 1600);
        // This is the top of the velocity range. Together with the zero at + 40 it lets the layer
        // answer to velocities 0 to 127.
        layer(42) = 127;
        wave(190) = 127; // an open filter (mode 0 reads its level at 190)
        waves.Set(0, u"/s/zero.wav", u"ZERO", 0, u"");
        waves.Set(1, u"/s/one.wav", u"ONE", 1, u"");
    }
    uint8_t& wave(int64_t n) { return image[uint64_t(kEnsWave + n)]; }
    uint8_t& layer(int64_t n) { return image[uint64_t(kEnsLayer + n)]; }

    // The file entry differs from the sample number on purpose, so a test can tell that the file
    // name is taken from entry 1. A patch select of -1 stands for none and adds no controller
    // condition.
    EnsoniqZoneRef ref(int32_t patchSelect = -1) const
    {
        EnsoniqZoneRef r;
        r.sampleNumber = 0;
        r.layerPos = kEnsLayer;
        r.wavePos = kEnsWave;
        r.fileEntry = 1;
        r.keyLow = 40;
        r.keyHigh = 50;
        r.rootKey = 45;
        r.patchSelect = patchSelect;
        return r;
    }
    int32_t convert(CZantrelStruct& zone, int32_t patchSelect = -1) const
    {
        return GetEnsoniqParams(zone, image, waves, ref(patchSelect));
    }
    // Both velocity amounts are set before the call because the modulation step adds to them.
    // Starting from an otherwise fresh zone, the routing count reflects what this step made.
    CZantrelStruct mods(int32_t velToVolume = 0)
    {
        CZantrelStruct zone;
        zone.velToVolume = velToVolume;
        zone.velToFilter = 0;
        SetEnsoniqMods(zone, image, kEnsWave, kEnsLayer);
        return zone;
    }
};

// The second source must match as well, so a search without one skips routings that are scaled by
// a controller. The result points into the zone and must not be used after that zone is assigned
// again. It is null when nothing matches.
const CMod* ensoniqRouting(const CZantrelStruct& zone, int32_t source, int32_t target, int32_t via = 0)
{
    for (int32_t i = 0; i < zone.modCount; ++i) {
        const CMod& m = zone.mods[size_t(i)];
        if (m.source == source && m.target == target && m.source2 == via)
            return &m;
    }
    return nullptr;
}

TEST(EnsoniqMods, LfoSourceRoutesThroughTheWaveSamplesLfo)
{
    // Pitch slot: source 0 (the LFO) at 40, LFO depth 127.
    EnsoniqImage ins;
    ins.wave(180) = 0;
    ins.wave(184) = 40;
    // At full LFO depth the slot amount passes through unchanged, which is why 40 is expected
    // below.
    ins.wave(169) = 127;
    CZantrelStruct zone = ins.mods();
    ASSERT_EQ(zone.modCount, 1);
    const CMod* lfo = ensoniqRouting(zone, kSourceLfo1, kTargetPitch);
    ASSERT_NE(lfo, nullptr);
    EXPECT_EQ(lfo->amount, 40);
    EXPECT_EQ(lfo->amountMin, -1200);

    // The LFO's own source (15: wheel and pressure) scales it on cutoff,
    // halved off pitch, and the cutoff target turns the filter on.
    EnsoniqImage cut;
    cut.wave(200) = 0;
    cut.wave(204) = 100;
    cut.wave(169) = 127;
    cut.wave(173) = 15;
    cut.wave(174) = static_cast<uint8_t>(-127);
    zone = cut.mods();
    ASSERT_NE(ensoniqRouting(zone, kSourceLfo1, kTargetFilterCutoff), nullptr);
    EXPECT_EQ(ensoniqRouting(zone, kSourceLfo1, kTargetFilterCutoff)->amount, 50);
    // Source 15 stands for two controllers, so two scaled routings appear beside the plain one.
    // Off pitch the slot's 100 is halved to 50, and the own amount of -127 turns that into -50. It
    // is held in the second amount, leaving the first at 0.
    for (const int32_t via : { kSourceModWheel, kSourceChannelPressure }) {
        const CMod* m = ensoniqRouting(zone, kSourceLfo1, kTargetFilterCutoff, via);
        ASSERT_NE(m, nullptr) << via;
        EXPECT_EQ(m->amount2, -50);
        EXPECT_EQ(m->amount, 0);
    }
    EXPECT_EQ(zone.filterOn, 1);
    // Byte 174 also feeds the LFO pitch depth (step 10): 129 x 12.5 on pitch.
    EXPECT_NE(ensoniqRouting(zone, kSourceLfo1, kTargetPitch), nullptr);

    // Without depth or own source an LFO slot makes nothing.
    EnsoniqImage none;
    // The slot has an amount, but LFO depth and LFO source are both zero, so there is nothing to
    // route.
    none.wave(184) = 40;
    EXPECT_EQ(none.mods().modCount, 0);
}

TEST(EnsoniqMods, VelocityToVolumeAndCutoffAreDirectAmounts)
{
    EnsoniqImage vol;
    vol.wave(210) = 5;
    vol.wave(222) = 100;
    CZantrelStruct zone = vol.mods(60);
    // The 60 already in the zone and the slot's 100 add up to 160, which is held at 127. Source 5
    // is velocity, and it goes into the zone's own amount instead of using up a routing.
    EXPECT_EQ(zone.velToVolume, 127);
    EXPECT_EQ(zone.modCount, 0);

    // Source 4: channel pressure plus velocity; velocity into velToFilter.
    EnsoniqImage cut;
    cut.wave(202) = 4;
    cut.wave(206) = static_cast<uint8_t>(-30);
    zone = cut.mods();
    EXPECT_EQ(zone.velToFilter, -30);
    ASSERT_NE(ensoniqRouting(zone, kSourceChannelPressure, kTargetFilterCutoff), nullptr);
    // One source byte was split in two: velocity went into the direct amount, leaving channel
    // pressure as the one routing.
    EXPECT_EQ(zone.modCount, 1);
}

TEST(EnsoniqMods, FilterSlotsRouteBothSourcesAndSetTheFilterFlags)
{
    EnsoniqImage ins;
    // Source 14 means modulation wheel and channel pressure together, and both get the full slot
    // amount instead of sharing it.
    ins.wave(200) = 14;
    ins.wave(204) = static_cast<uint8_t>(-20);
    CZantrelStruct zone = ins.mods();
    EXPECT_EQ(zone.modCount, 2);
    for (const int32_t source : { kSourceModWheel, kSourceChannelPressure }) {
        const CMod* m = ensoniqRouting(zone, source, kTargetFilterCutoff);
        ASSERT_NE(m, nullptr) << source;
        EXPECT_EQ(m->amount, -20);
        EXPECT_EQ(m->amountMin, -127);
        EXPECT_EQ(m->amountSpan, 255);
    }
    EXPECT_EQ(zone.filterOn, 1);
    EXPECT_EQ(zone.filterEnvOn, 1);

    // A source without an amount makes no routing and must leave the filter off, or the zone would
    // be filtered for no effect.
    EnsoniqImage silent;
    silent.wave(200) = 14;
    zone = silent.mods();
    EXPECT_EQ(zone.filterOn, 0);
    EXPECT_EQ(zone.filterEnvOn, 0);
}

// The three bytes are the same field in three envelope blocks that lie 44 bytes apart. The range 0
// to 99 is scaled to 127 and negated, since more velocity means a shorter attack: 99 gives -127,
// 50 x 127 / 99 gives -64 and 1 gives -1. The targets of neighbouring envelopes are 3 apart.
TEST(EnsoniqMods, VelocityShortensTheAttacks)
{
    EnsoniqImage ins;
    ins.wave(164) = 99;
    ins.wave(120) = 50;
    ins.wave(76) = 1;
    CZantrelStruct zone = ins.mods();
    struct Row {
        int32_t target, amount;
    };
    for (const Row r : { Row { kTargetEnvAttackBase, -127 }, Row { kTargetEnvAttackBase + 3, -64 },
             Row { kTargetEnvAttackBase + 6, -1 } }) {
        const CMod* m = ensoniqRouting(zone, kSourceVelocity, r.target);
        ASSERT_NE(m, nullptr) << r.target;
        EXPECT_EQ(m->amount, r.amount) << r.target;
    }
    // A routing to an envelope has no effect while that envelope is off, so the flags must be
    // raised along with it.
    EXPECT_EQ(zone.filterOn, 1);
    EXPECT_EQ(zone.filterEnvOn, 1);
    EXPECT_EQ(zone.pitchEnvOn, 1);
}

TEST(EnsoniqMods, WaveStartModulationAmountAndTargets)
{
    struct Case {
        uint8_t power, selector;
        int32_t amount;
        std::vector<int32_t> targets;
    };
    // The expected amounts fit 64 shifted left by the power and divided by 127, without the
    // fraction: 128 / 127 gives 1 and 16384 / 127 gives 129. The selector picks the targets.
    // Selector 3 reaches two of them with the same amount, and 6 reaches none, so no routing is
    // made.
    const Case cases[] = {
        { 1, 2, 1, { kTargetPlayPosition } },
        { 8, 2, 129, { kTargetPlayPosition } },
        { 1, 3, 1, { 29, kTargetPlayPosition } },
        { 1, 5, 1, { 31 } },
        { 1, 6, 0, {} },
    };
    for (const Case& c : cases) {
        EnsoniqImage ins;
        ins.wave(278) = 10; // modulation wheel
        ins.wave(280) = 64;
        ins.wave(282) = c.power;
        ins.wave(284) = c.selector;
        const CZantrelStruct zone = ins.mods();
        EXPECT_EQ(zone.modCount, int32_t(c.targets.size())) << int(c.selector);
        for (const int32_t target : c.targets) {
            const CMod* m = ensoniqRouting(zone, kSourceModWheel, target);
            ASSERT_NE(m, nullptr) << target;
            EXPECT_EQ(m->amount, c.amount) << int(c.power);
        }
    }
}

TEST(EnsoniqMods, PressureModeActsOnTheWholeZone)
{
    // A pressure routing made before the call, and one from the pitch slot.
    struct Case {
        uint8_t mode;
        int32_t pressureSource;
        int32_t routings;
    };
    // Mode 0 removes pressure routings, mode 1 turns them into key pressure and mode 2 keeps them.
    // The three possible routings are pan, pitch and the velocity attack, and the last one
    // survives every mode because it doesn't depend on pressure.
    for (const Case c : { Case { 0, 0, 1 }, Case { 1, kSourcePolyPressure, 3 }, Case { 2, kSourceChannelPressure, 3 } }) {
        EnsoniqImage ins;
        ins.image[550] = c.mode;
        ins.wave(180) = 13;
        ins.wave(184) = 30;
        ins.wave(164) = 10;
        CZantrelStruct zone;
        // This routing is in the zone before the modulation step runs. Since the pressure mode is
        // applied to it too, a caller that adds pressure routings earlier must expect them to be
        // changed or removed.
        zone.MergeMod(MakeZoneRouting(kTargetPan, kSourceChannelPressure, kScale127, 20));
        SetEnsoniqMods(zone, ins.image, kEnsWave, kEnsLayer);
        int32_t live = 0;
        // Routings are counted by their target, because a removed one may still take up a place in
        // the list with target 0.
        for (int32_t i = 0; i < zone.modCount; ++i)
            live += zone.mods[size_t(i)].target != 0 ? 1 : 0;
        EXPECT_EQ(live, c.routings) << int(c.mode);
        if (c.pressureSource != 0) {
            EXPECT_NE(ensoniqRouting(zone, c.pressureSource, kTargetPan), nullptr) << int(c.mode);
            EXPECT_NE(ensoniqRouting(zone, c.pressureSource, kTargetPitch), nullptr) << int(c.mode);
        }
        EXPECT_NE(ensoniqRouting(zone, kSourceVelocity, kTargetEnvAttackBase), nullptr) << int(c.mode);
    }
}

TEST(EnsoniqParams, LayerLocatorPicksTheFlagBit)
{
    struct Case {
        int32_t locator;
        uint8_t releaseTrigger, layerFlag;
    };
    // Bit 0 is set in both masks, bit 1 only in the release-trigger mask.
    for (const Case c : { Case { 1600, 1, 1 }, Case { 1664, 1, 0 }, Case { 1537, 1, 1 }, Case { 1599, 1, 1 },
             Case { 1536, 0, 0 }, Case { 0, 0, 0 } }) {
        EnsoniqImage ins;
        ins.image[566] = 0x03;
        ins.image[564] = 0x01;
        SetTwoMotorola(ins.image, kEnsLayer + 4, c.locator);
        CZantrelStruct zone;
        ASSERT_EQ(ins.convert(zone), 2);
        EXPECT_EQ(zone.releaseTrigger, c.releaseTrigger) << c.locator;
        EXPECT_EQ(zone.releaseTriggerAlt, c.layerFlag) << c.locator;
    }
}

TEST(EnsoniqParams, SampleKeysTuningAndLoop)
{
    EnsoniqImage ins;
    // This signed transposition moves the key range from 40..50 to 38..48 and adds -200 cents of
    // tuning, while the root key stays at 45.
    ins.image[578] = static_cast<uint8_t>(-2);
    ins.layer(40) = 10;
    ins.layer(42) = 100;
    ins.wave(238) = 3;
    SetFourMotorolaLoops(ins.image, kEnsWave + 240, 0, 0);
    SetFourMotorolaLoops(ins.image, kEnsWave + 248, 4000, 0);
    SetFourMotorolaLoops(ins.image, kEnsWave + 256, 100, 0);
    // The last argument is the fraction of the loop end in sixteenths of a frame.
    SetFourMotorolaLoops(ins.image, kEnsWave + 264, 1099, 8);
    CZantrelStruct zone;
    ASSERT_EQ(ins.convert(zone), 2);
    EXPECT_EQ(zone.sampleFile, u"/s/one.wav");
    EXPECT_EQ(zone.sample.name, u"ONE");
    EXPECT_EQ(zone.sample.csoIndex, 1);
    EXPECT_EQ(zone.sample.lowKey, 38);
    EXPECT_EQ(zone.sample.highKey, 48);
    EXPECT_EQ(zone.sample.lowVelocity, 10);
    EXPECT_EQ(zone.sample.highVelocity, 100);
    EXPECT_EQ(zone.sample.rootKey, 45);
    EXPECT_EQ(zone.sample.TuneCents(), -200);
    EXPECT_EQ(zone.keyTracking, 1);
    // Mode byte 3 becomes loop mode 6 with one loop. The other mode bytes are covered by the loop
    // mode test.
    EXPECT_EQ(zone.sample.loopMode, 6);
    EXPECT_EQ(zone.sample.loopCount, 1);
    EXPECT_EQ(zone.sample.sampleEnd, 4000);
    EXPECT_EQ(zone.sample.loopStart, 100);
    EXPECT_EQ(zone.sample.loopEnd, 1099);
    // Fraction 8 sixteenths over 1000 frames.
    EXPECT_EQ(zone.sample.spare5, 128);
    // The loop is 1099 - 100 + 1 = 1000 frames long. Half a frame on top of that is about 0.87
    // cents, which is rounded to -1. The same half is kept in the field above as 128 of 256.
    EXPECT_EQ(zone.sample.loopTuning, -1);

    // No key tracking: the root's distance from 60 joins the tuning, -150
    // cents split toward zero.
    EnsoniqImage fixed;
    // A nonzero byte here turns key tracking off, so the root key can no longer act through the
    // keyboard and has to be expressed as tuning.
    fixed.layer(44) = 1;
    EnsoniqZoneRef r = fixed.ref();
    r.rootKey = 61;
    r.pitch = -50;
    CZantrelStruct still;
    ASSERT_EQ(GetEnsoniqParams(still, fixed.image, fixed.waves, r), 2);
    EXPECT_EQ(still.keyTracking, 0);
    // The root lies one above 60, which gives -100 cents, and the pitch adds -50. Rounding down
    // instead would give -2 and +50, the same pitch but different fields.
    EXPECT_EQ(still.sample.coarseTune, -1);
    EXPECT_EQ(still.sample.fineTune, -50);
}

TEST(EnsoniqParams, LoopModesAndOneShot)
{
    struct Case {
        uint8_t mode, oneShot;
        int32_t loopMode, loopCount, reverse;
    };
    // Mode 1 plays backwards without a loop, and an unknown mode such as 9 is treated like 0.
    // One-shot changes the loop mode of a looped sample from 2 to 1 but keeps the loop itself.
    for (const Case c : { Case { 2, 0, 2, 1, 0 }, Case { 1, 0, 7, 0, 1 }, Case { 0, 0, 0, 0, 0 }, Case { 9, 0, 0, 0, 0 },
             Case { 2, 1, 1, 1, 0 } }) {
        EnsoniqImage ins;
        ins.wave(238) = c.mode;
        ins.wave(168) = c.oneShot;
        CZantrelStruct zone;
        ASSERT_EQ(ins.convert(zone), 2);
        EXPECT_EQ(zone.sample.loopMode, c.loopMode) << int(c.mode);
        EXPECT_EQ(zone.sample.loopCount, c.loopCount) << int(c.mode);
        EXPECT_EQ(zone.reverse, c.reverse) << int(c.mode);
        EXPECT_EQ(zone.oneShot, c.oneShot) << int(c.mode);
    }
}

TEST(EnsoniqParams, BendPanAndPatchSelect)
{
    EnsoniqImage ins;
    // A bend byte of 12 is taken as it is, whereas 13 comes out as a range of 2.
    ins.wave(178) = 13;
    ins.wave(221) = static_cast<uint8_t>(-40);
    CZantrelStruct zone;
    ASSERT_EQ(ins.convert(zone), 2);
    EXPECT_EQ(zone.bendUp, 2.0f);
    EXPECT_EQ(zone.bendDown, 2.0f);
    EXPECT_EQ(zone.pan, -40);
    EXPECT_EQ(zone.ctlCount, 0);

    ins.wave(178) = 12;
    // The entry now refers to slot 0 instead of naming a file. The pan byte still holds -40, yet
    // the zone is expected in the centre.
    ins.waves.Set(1, u"Refers to 0", u"", 1, u"");
    CZantrelStruct linked;
    ASSERT_EQ(ins.convert(linked, 2), 2);
    EXPECT_EQ(linked.bendUp, 12.0f);
    EXPECT_EQ(linked.pan, 0);
    ASSERT_EQ(linked.ctlCount, 1);
    // Patch selects divide controller 70 into four ranges of 32 values, so select 2 covers 2 x 32
    // = 64 up to 95.
    EXPECT_EQ(linked.ctlNumber, 70);
    EXPECT_EQ(linked.ctlLow, 64);
    EXPECT_EQ(linked.ctlHigh, 95);
}

TEST(EnsoniqParams, FilterCutoffAndVelocityScaling)
{
    struct Cutoff {
        uint8_t level;
        int32_t on, hertz;
    };
    // The level runs up to 99, which stands for an open filter and switches it off. Below that the
    // cutoff is level x 20000 / 99 without the fraction, so 98 gives 19797. The filter type is set
    // even when the filter is off.
    for (const Cutoff c : { Cutoff { 98, 1, 19797 }, Cutoff { 99, 0, 20000 }, Cutoff { 0, 1, 0 } }) {
        EnsoniqImage ins;
        ins.wave(190) = c.level;
        CZantrelStruct zone;
        ASSERT_EQ(ins.convert(zone), 2);
        EXPECT_EQ(zone.filterOn, c.on) << int(c.level);
        EXPECT_EQ(zone.filterCutoff, c.hertz) << int(c.level);
        EXPECT_EQ(zone.filterType, 1) << int(c.level);
    }

    // Velocity amount 20 - 50 = -30 by scaling mode: 0 off, 1 unscaled, 2
    // x1.2 held to 0..127, 3 x0.8.
    struct Scaling {
        uint8_t mode;
        int32_t amount;
    };
    // The amount is the second byte minus the first. In mode 2 the product is -36, which the lower
    // limit turns into 0, while mode 3 has no such limit and keeps -24. Volume and filter read the
    // same fields 44 bytes apart, so both must agree.
    for (const Scaling s : { Scaling { 0, 0 }, Scaling { 1, -30 }, Scaling { 2, 0 }, Scaling { 3, -24 } }) {
        EnsoniqImage ins;
        ins.wave(134) = 50;
        ins.wave(136) = 20;
        ins.wave(158) = s.mode;
        ins.wave(90) = 50;
        ins.wave(92) = 20;
        ins.wave(114) = s.mode;
        CZantrelStruct zone;
        ASSERT_EQ(ins.convert(zone), 2);
        EXPECT_EQ(zone.velToVolume, s.amount) << int(s.mode);
        EXPECT_EQ(zone.velToFilter, s.amount) << int(s.mode);
    }
}

TEST(EnsoniqParams, EnvelopesAndLfos)
{
    EnsoniqImage ins;
    // Amplitude block at W + 126: levels 0, 127, 100, 90, 80; point 5 at 80 - 100.
    const int64_t E = 126;
    const uint8_t levels[] = { 0, 127, 100, 90, 80 };
    // Points are six bytes apart with the level at + 4 in the block, and the time of point 1
    // follows two bytes after its level.
    for (int32_t i = 0; i < 5; ++i)
        ins.wave(E + 4 + 6 * i) = levels[i];
    // The last level is relative to the sustain level. Here 80 - 100 = -20 falls below the range
    // and is held at 0.
    ins.wave(E + 34) = static_cast<uint8_t>(-100);
    ins.wave(E + 12) = 20;
    ins.wave(224) = 5;
    ins.wave(228) = 50;
    ins.wave(174) = static_cast<uint8_t>(-9);
    ins.wave(176) = 7;
    ins.wave(230) = 3;
    CZantrelStruct zone;
    ASSERT_EQ(ins.convert(zone), 2);
    EXPECT_EQ(zone.ampFlex, 1);
    const CEnv& env = zone.flexEnv[CZantrelStruct::kVolumeEnv];
    // Point 4 is where the envelope stays while the key is held, so its level of 80 is also the
    // zone's plain sustain value.
    EXPECT_EQ(env.loopIndex, 4);
    EXPECT_EQ(env.endIndex, 6);
    EXPECT_EQ(env.levels[1], 127);
    EXPECT_EQ(env.levels[4], 80);
    EXPECT_EQ(env.levels[5], 0);
    EXPECT_EQ(env.times[1], ToTime(20, 1));
    EXPECT_EQ(zone.ampSustain, 80);
    EXPECT_EQ(zone.pitchFlex, 1);
    EXPECT_EQ(zone.filterFlex, 0) << "no filter envelope amount";
    EXPECT_EQ(zone.lfo1.waveform, 2);
    // The depth is the sum of two parts. Byte 174 feeds one of them even when it is negative.
    EXPECT_EQ(LfoDepth(zone.lfo1), 32 + 4);
    EXPECT_EQ(zone.lfo1.on, 1);
    EXPECT_EQ(zone.lfo1.delay, 3.0f);
    EXPECT_EQ(zone.lfo2.on, 1);
    // Byte 176 gives the second LFO its depth directly, and a nonzero value also switches that LFO
    // on.
    EXPECT_EQ(LfoDepth(zone.lfo2), 7);
    EXPECT_EQ(zone.lfo2.retrigger, 0);
    // The second LFO also routes random to pitch.
    EXPECT_NE(ensoniqRouting(zone, kSourceRandom, kTargetPitch), nullptr);
}

TEST(EnsoniqParams, RefusedRecords)
{
    {
        EnsoniqImage ins;
        ins.waves.Clear();
        // The recorder must exist before the conversion starts so that it catches the report. An
        // empty wave map is refused with 1 and reported once.
        AssertRecorder reports;
        CZantrelStruct zone;
        EXPECT_EQ(ins.convert(zone), 1);
        EXPECT_EQ(reports.count(), 1u);
    }
    {
        EnsoniqImage ins;
        // The lowest velocity lies above the highest, so no note could reach the zone and it is
        // refused.
        ins.layer(40) = 101;
        ins.layer(42) = 100;
        CZantrelStruct zone;
        EXPECT_EQ(ins.convert(zone), 1);
    }
    {
        // A wave record that runs past the bytes.
        EnsoniqImage ins;
        EnsoniqZoneRef r = ins.ref();
        // From 1200 just 200 bytes remain, fewer than the record needs. The negative position
        // below checks the other end.
        r.wavePos = 1200;
        CZantrelStruct zone;
        EXPECT_EQ(GetEnsoniqParams(zone, ins.image, ins.waves, r), 1);
        r.wavePos = -5;
        EXPECT_EQ(GetEnsoniqParams(zone, ins.image, ins.waves, r), 1);
    }
    {
        // A file entry that names no entry: a zone without a sample file.
        EnsoniqImage ins;
        EnsoniqZoneRef r = ins.ref();
        // A missing file entry is not a refusal: the zone is still converted and the answer is 2,
        // so callers have to check for an empty sample file themselves.
        r.fileEntry = 7;
        CZantrelStruct zone;
        EXPECT_EQ(GetEnsoniqParams(zone, ins.image, ins.waves, r), 2);
        EXPECT_TRUE(zone.sampleFile.empty());
    }
}

TEST(EnsoniqParams, AddEnsoniqSampleHandsTheZoneToTheWriter)
{
    EnsoniqImage ins;
    WriterRecord record;
    RecordingWriter writer(record);
    // The value 7 differs from the converter's own answers 1 and 2, so it shows that the writer's
    // result is passed through.
    writer.answer = 7;
    EXPECT_EQ(AddEnsoniqZone(writer, ins.image, ins.waves, ins.ref()), 7);
    ASSERT_EQ(record.zones.size(), 1u);
    EXPECT_EQ(record.zones[0].sample.lowKey, 40);

    ins.layer(40) = 120;
    ins.layer(42) = 100;
    // A refused zone gives 1 and never reaches the writer, so the record still holds the one zone
    // from before.
    EXPECT_EQ(AddEnsoniqSample(writer, ins.image, ins.waves, ins.ref()), 1);
    EXPECT_EQ(record.zones.size(), 1u);
}

} // namespace
} // namespace morvex::test
