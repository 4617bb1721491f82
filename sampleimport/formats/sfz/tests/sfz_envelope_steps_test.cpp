// The envelope, filter, LFO and equaliser steps of an SFZ region's
// translation, seen on the finished zone.

#include "sampleimport/formats/sfz/sfz_envelope_steps.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include "sfz_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace morvex {
namespace {

// Runs SFZ opcode text through the region translation and checks the fields of the zone that comes
// out. The fixture wraps a string of opcodes into a one-region text and returns the filled zone,
// so a test states just the opcodes and the values it expects. One test calls the percentage
// conversion directly, one pins the defaults of a region that names nothing but its sample, and a
// table covers single opcodes as well as combinations where one setting overrides another.
class SfzEnvelopeSteps : public test::SfzTest {
protected:
    CZantrelStruct zone(const std::string& opcodes)
    {
        CZantrelStruct z;
        CWaveMap none;
        // EXPECT is used because gtest's ASSERT macros need a function returning void. After a
        // wrong return value the zone still goes back and the caller's field checks run on it.
        EXPECT_EQ(GetSFZParams(z, region("<region> sample=a.wav " + opcodes), none), 2);
        return z;
    }
};

TEST_F(SfzEnvelopeSteps, PercentagesAsSteps)
{
    const struct {
        const char16_t* text;
        // Floor of the result: with 0 a negative percentage ends at 0, with -127 it keeps its
        // sign, so "-100" gives -127.
        int32_t lowest;
        // A percentage is scaled by 127/100 and cut, not rounded: 50 makes 63.5 and so 63, 7 makes
        // 8.89 and so 8. Input above 100 stops at 127, even when the number doesn't fit 32 bits,
        // and empty text counts as 0.
        int32_t steps;
    } cases[] = {
        { u"100", 0, 127 },
        { u"50", 0, 63 },
        { u"33", 0, 41 },
        { u"7", 0, 8 },
        { u"-100", -127, -127 },
        { u"-5", 0, 0 },
        { u"250", 0, 127 },
        { u"99999999999", 0, 127 },
        { u"", 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SFZPercent(c.text, c.lowest), c.steps)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
}

TEST_F(SfzEnvelopeSteps, ARegionWithoutSoundOpcodes)
{
    const CZantrelStruct z = zone("");
    EXPECT_EQ(z.ampEnvIntensity, 127);
    EXPECT_EQ(z.ampStartLevel, 0);
    EXPECT_FLOAT_EQ(z.ampAttack, 0.0f);
    EXPECT_FLOAT_EQ(z.ampDecay, 0.0f);
    EXPECT_EQ(z.ampSustain, 127);
    EXPECT_NEAR(z.ampRelease, 0.3f, 1e-6);
    EXPECT_EQ(z.ampFlex, 0);
    EXPECT_EQ(z.velToVolume, 127) << "amp_veltrack defaults to 100";
    EXPECT_EQ(z.filterPoles, 2);
    EXPECT_EQ(z.filterType, 0);
    // At this default cutoff the filter stays off; the table below shows that 19999 is already
    // enough to switch it on.
    EXPECT_EQ(z.filterCutoff, 20000);
    EXPECT_EQ(z.filterOn, 0);
    EXPECT_EQ(z.filterEnvOn, 0);
    EXPECT_EQ(z.pitchEnvOn, 0);
    for (const LfoSettings* lfo : { &z.lfo1, &z.lfo2, &z.lfo3 }) {
        EXPECT_EQ(lfo->waveform, 1);
        EXPECT_EQ(lfo->frequency, 0.0f);
        EXPECT_EQ(lfo->on, 0);
    }
    EXPECT_EQ(z.glideOn, 0);
    EXPECT_EQ(z.modCount, 0);
    for (int32_t band = 0; band < CZantrelStruct::kBands; ++band)
        EXPECT_EQ(z.GetEQOn(band), 0);
}

TEST_F(SfzEnvelopeSteps, Cases)
{
    const struct {
        const char* opcodes;
        // Looks just at the fields its row is about, so a change to another field goes unnoticed
        // here.
        std::function<void(const CZantrelStruct&)> check;
    } cases[] = {
        { "resonance=3", [](const CZantrelStruct& z) { EXPECT_EQ(z.filterOn, 1); } },
        { "cutoff=19999", [](const CZantrelStruct& z) { EXPECT_EQ(z.filterOn, 1); } },
        { "fil_type=hpf_2p",
            [](const CZantrelStruct& z) {
                // Naming a filter type is enough to switch the filter on, without a cutoff or
                // resonance.
                EXPECT_EQ(z.filterOn, 1);
                EXPECT_EQ(z.filterType, 1);
                EXPECT_EQ(z.filterPoles, 2);
            } },
        { "filtype=brf_2p", [](const CZantrelStruct& z) { EXPECT_EQ(z.filterType, 3); } },
        { "fil_type=lpf_1p cutoff=500",
            [](const CZantrelStruct& z) {
                EXPECT_EQ(z.filterPoles, 1);
                EXPECT_EQ(z.filterCutoff, 500);
            } },
        { "fil_type=lpf_4p resonance=1", [](const CZantrelStruct& z) { EXPECT_EQ(z.filterPoles, 2); } },
        { "fileg_depth=1200",
            [](const CZantrelStruct& z) {
                // The depth is divided by 100, so 1200 becomes 12, and a depth other than zero
                // switches on both the envelope and the filter.
                EXPECT_EQ(z.filterEnvIntensity, 12);
                EXPECT_EQ(z.filterEnvOn, 1);
                EXPECT_EQ(z.filterOn, 1);
            } },
        { "fileg_depth=-1",
            [](const CZantrelStruct& z) {
                // -1 divided by 100 is cut to 0, and the envelope stays off because the converted
                // depth counts, not the text.
                EXPECT_EQ(z.filterEnvIntensity, 0);
                EXPECT_EQ(z.filterEnvOn, 0);
            } },
        { "fileg_depth=-200000", [](const CZantrelStruct& z) { EXPECT_EQ(z.filterEnvIntensity, -127); } },
        { "ampeg_sustain=50", [](const CZantrelStruct& z) { EXPECT_EQ(z.ampSustain, 63); } },
        { "ampeg_start=100", [](const CZantrelStruct& z) { EXPECT_EQ(z.ampStartLevel, 127); } },
        { "amp_veltrack=-100", [](const CZantrelStruct& z) { EXPECT_EQ(z.velToVolume, -127); } },
        { "fil_veltrack=50", [](const CZantrelStruct& z) { EXPECT_EQ(z.velToFilter, 63); } },
        { "ampeg_attack=0.25 ampeg_hold=0.5 ampeg_decay=1.5",
            [](const CZantrelStruct& z) {
                EXPECT_NEAR(z.ampAttack, 0.25f, 1e-6);
                EXPECT_NEAR(z.ampHold, 0.5f, 1e-6);
                EXPECT_NEAR(z.ampDecay, 1.5f, 1e-6);
            } },
        // The flexible envelope replaces the fixed one, and the zone uses it.
        { "eg1_amplitude=100 eg1_time0=0 eg1_level0=0 eg1_time1=0.5 eg1_level1=1 eg1_sustain=1 "
          "ampeg_attack=2",
            [](const CZantrelStruct& z) {
                EXPECT_EQ(z.ampFlex, 1);
                // The attack of 2 seconds in the same region must not survive beside the flexible
                // envelope.
                EXPECT_FLOAT_EQ(z.ampAttack, 0.0f);
                EXPECT_EQ(z.flexEnv[CZantrelStruct::kVolumeEnv].levels[1], 127);
            } },
        { "eg2_cutoff=2400 eg2_time0=0.1 eg2_level0=1 eg2_time1=1 eg2_level1=0.5 eg2_sustain=1",
            [](const CZantrelStruct& z) {
                EXPECT_EQ(z.filterFlex, 1);
                // 2400 arrives as 25 here, not as the 24 that the division by 100 seen for
                // fileg_depth would give, so the two depths can't share one expected scale.
                EXPECT_EQ(z.filterEnvIntensity, 25);
                EXPECT_EQ(z.filterOn, 1);
            } },
        { "pitcheg_depth=50 pitcheg_attack=0.1",
            [](const CZantrelStruct& z) {
                EXPECT_EQ(z.pitchEnvIntensity, 50);
                EXPECT_EQ(z.pitchEnvOn, 1);
                EXPECT_NEAR(z.pitchAttack, 0.1f, 1e-6);
            } },
        { "pitchlfo_freq=5.5 pitchlfo_delay=0.2 amplfo_fade=1 fillfo_freq=3",
            [](const CZantrelStruct& z) {
                // The pitch, amplitude and filter LFOs land in lfo1, lfo2 and lfo3, in that order.
                EXPECT_FLOAT_EQ(z.lfo1.frequency, 5.5f);
                EXPECT_FLOAT_EQ(z.lfo1.delay, 0.2f);
                EXPECT_FLOAT_EQ(z.lfo2.fadeIn, 1.0f);
                EXPECT_FLOAT_EQ(z.lfo3.frequency, 3.0f);
            } },
        { "lfo4_pitch=30 lfo4_wave=7 lfo4_freq=6 pitchlfo_freq=1",
            [](const CZantrelStruct& z) {
                // The numbered LFO with a pitch depth takes over lfo1: its frequency of 6 wins
                // although pitchlfo_freq=1 comes later in the text. The wave number is translated
                // too, from 7 to 12.
                EXPECT_EQ(z.lfo1.waveform, 12);
                EXPECT_FLOAT_EQ(z.lfo1.frequency, 6.0f);
                EXPECT_EQ(z.lfo1.on, 1);
            } },
        { "eq2_gain=6 eq2_bw=0",
            [](const CZantrelStruct& z) {
                // Bands count from 0 in the zone, so eq2 is band 1. Its gain is stored even though
                // a bandwidth of 0 keeps the band off.
                EXPECT_FLOAT_EQ(z.GetEQ(1).gain, 6.0f);
                EXPECT_EQ(z.GetEQOn(1), 0);
            } },
        { "eq1_gain=-3 eq1_bw=1 eq1_freq=500",
            [](const CZantrelStruct& z) {
                EXPECT_EQ(z.GetEQOn(0), 1);
                EXPECT_FLOAT_EQ(z.GetEQ(0).frequency, 500.0f);
                EXPECT_FLOAT_EQ(z.GetEQ(0).gain, -3.0f);
            } },
    };
    for (const auto& c : cases) {
        // Names the opcodes in a failure, which would otherwise show just the line inside the
        // lambda.
        SCOPED_TRACE(c.opcodes);
        c.check(zone(c.opcodes));
    }
}

} // namespace
} // namespace morvex
