// One ASR-X zone in the target model: the fixture's sound 0 and sample 1
// (A.AIF) with single fields changed, one case per behaviour.

#include "sampleimport/formats/asrx/asrx_params.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/writer/mod_codes.h"

#include "asrx_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace morvex::test {
namespace {

// Each test builds its zone through zone() and reads the finished CZantrelStruct. bytes_ and
// header_ come from the fixture and are not written here, so a case's byte changes end with its
// own call.
class AsrxParams : public AsrxFixture {
protected:
    // The wave map as the conversion leaves it for the fixture: sample 1
    // found where its name leads, written in place.
    void fillWaveMap(CWaveMap& map) const
    {
        // The same path goes in twice, as the file to play and as the source it came from, because
        // the fixture's samples are used where they lie.
        const std::u16string a = u16(sampleSource("A.AIF"));
        map.Set(0, a, u"A", 0, a);
        const std::u16string b = u16(sampleSource("B.AIF"));
        map.Set(1, b, u"B", 1, b);
        // Empty texts stand for a sample with no written file. The slot is still set, so the map
        // has an entry for the third sample and the conversion has to notice that it holds no
        // path.
        map.Set(2, u"", u"", 2, u"");
    }

    // The zone of keys 40..60 of sound `sound` in `layer`, after `change`.
    int32_t zone(CZantrelStruct& out, const std::function<void(ByteArray&, int64_t, int64_t)>& change = {},
        int32_t layer = 0, int32_t sound = 0)
    {
        // A change must not reach bytes_, which later calls in the same test read again.
        ByteArray bytes = bytes_;
        // The offset is worked out from the unchanged bytes, so a change may edit fields inside
        // the sound but must not move the sound itself.
        const int64_t h = soundAt(sound);
        // Calling an empty std::function throws, and the "layer 2" case passes one. The last
        // argument is the offset of sample entry 0 whichever sound is asked for.
        if (change)
            change(bytes, h, ASRXSampleEntry(header_, 0));
        CWaveMap map;
        fillWaveMap(map);
        // The tests below rely on two results: 2 when a zone was made and 1 when there is none.
        return GetASRXParams(out, bytes, map, header_.parameters, h, header_.sampleEntries, u16(root()),
            header_.samples, header_.names, 40, 60, layer);
    }

    // Gives the first routing to `target` among the modCount entries in use, or null. The pointer
    // leads into `z`, so it must not outlive it, and a second routing to the same target goes
    // unseen.
    static const CMod* routingTo(const CZantrelStruct& z, int32_t target)
    {
        for (int32_t i = 0; i < z.modCount; ++i)
            if (z.mods[static_cast<std::size_t>(i)].target == target)
                return &z.mods[static_cast<std::size_t>(i)];
        return nullptr;
    }
};

TEST_F(AsrxParams, TheFixturesZone)
{
    CZantrelStruct z;
    ASSERT_EQ(zone(z), 2);
    EXPECT_EQ(z.sampleFile, u16(sampleSource("A.AIF")));
    EXPECT_EQ(z.sample.csoIndex, 0);
    EXPECT_EQ(z.sample.lowKey, 40);
    EXPECT_EQ(z.sample.highKey, 60);
    EXPECT_EQ(z.sample.lowVelocity, 0);
    EXPECT_EQ(z.sample.highVelocity, 127);
    EXPECT_EQ(z.sample.rootKey, 60);
    EXPECT_EQ(z.sample.sampleRate, 44100);
    // The end is the index of the last frame, not a count: 4,410 frames run from 0 to 4409.
    EXPECT_EQ(z.sample.sampleEnd, 4409) << "4,410 mono 16-bit frames";
    EXPECT_EQ(z.sample.loopCount, 1);
    EXPECT_EQ(z.sample.loopMode, 2);
    EXPECT_EQ(z.sample.loopStart, 100);
    EXPECT_EQ(z.sample.loopEnd, 4000);
    EXPECT_EQ(z.sample.loopTuning, -6);
    EXPECT_FLOAT_EQ(z.zoneVolume, -3.0f);
    EXPECT_EQ(z.pan, 127);
    EXPECT_FLOAT_EQ(z.bendUp, 12.0f) << "parameter byte 26 first";
    EXPECT_FLOAT_EQ(z.bendDown, 2.0f);
    EXPECT_EQ(z.ctlCount, 1);
    EXPECT_EQ(z.ctlNumber, 70);
    // Layers share out controller 70 in steps of 32 values: layer 0 answers to 0..31 here, and the
    // "layer 2" case below expects 2 x 32 = 64 up to 95.
    EXPECT_EQ(z.ctlLow, 0);
    EXPECT_EQ(z.ctlHigh, 31);
    // The expected value goes through the same table helper, so this holds which arguments are
    // used and not the table's contents.
    EXPECT_EQ(z.filterCutoff, ScaleToCutoffTable(99, 99));
    EXPECT_EQ(z.filterOn, 1);
    EXPECT_EQ(z.keyTracking, 0);
    // Its two routings: the mod wheel to pitch, channel pressure to pan.
    ASSERT_NE(routingTo(z, kTargetPitch), nullptr);
    EXPECT_EQ(routingTo(z, kTargetPitch)->source, kSourceModWheel);
    EXPECT_EQ(routingTo(z, kTargetPitch)->amount, 20);
    ASSERT_NE(routingTo(z, kTargetPan), nullptr);
    EXPECT_EQ(routingTo(z, kTargetPan)->source, kSourceChannelPressure);
    EXPECT_EQ(routingTo(z, kTargetPan)->amount, 30);
    // The count shows that there is no third routing, which routingTo could not reveal.
    EXPECT_EQ(z.modCount, 2);

    // A sample that was not written, and a sound whose sample id no entry
    // has, make no zone.
    CZantrelStruct missing;
    EXPECT_EQ(zone(missing, {}, 0, 2), 1);
    EXPECT_TRUE(missing.sampleFile.empty());
    EXPECT_EQ(zone(missing, [](ByteArray& b, int64_t h, int64_t) { SetTwoMotorola(b, h + 76, 0x8063); }), 1);
}

TEST_F(AsrxParams, OneCasePerField)
{
    // Expected times use the conversion's own ToTime, so the cases check which bytes are added up
    // and not the time curve.
    const auto timeOf = [](int32_t raw) { return ToTime(raw, 1); };
    // Cuts to whole milliseconds without rounding: 1.2345 s becomes 1.234 s. Sums are cut once,
    // after adding; cutting each part first could give a smaller total.
    const auto ms = [](float seconds) { return std::trunc(seconds * 1000.0f) * 0.001f; };
    // `change` receives the bytes, the sound's offset and the sample entry's offset, in that
    // order; left empty, it keeps the fixture as it is.
    struct Case {
        const char* what;
        std::function<void(ByteArray&, int64_t, int64_t)> change;
        int32_t layer;
        std::function<void(const CZantrelStruct&)> check;
    };
    const std::vector<Case> cases = {
        { "loop mode 1: reversed, no loop", [](ByteArray& b, int64_t, int64_t e) { b[e + 37] = 1; }, 0,
            [](const CZantrelStruct& z) {
                EXPECT_EQ(z.reverse, 1);
                EXPECT_EQ(z.sample.loopCount, 0);
                EXPECT_EQ(z.sample.loopMode, 7);
            } },
        { "loop mode 3", [](ByteArray& b, int64_t, int64_t e) { b[e + 37] = 3; }, 0,
            [](const CZantrelStruct& z) {
                EXPECT_EQ(z.reverse, 0);
                EXPECT_EQ(z.sample.loopMode, 6);
            } },
        { "loop end 0x123 sixteenths", [](ByteArray& b, int64_t, int64_t e) {
              // The start is zeroed first so that the new, very small end does not lie before it.
              SetFourMotorola(b, e + 44, 0);
              SetFourMotorola(b, e + 48, 0x123);
          },
            0,
            [](const CZantrelStruct& z) {
                // 0x123 is 291 sixteenths of a frame, which is 18 whole frames and 3 sixteenths
                // over. The rest is kept in 256ths: 3 x 16 = 48.
                EXPECT_EQ(z.sample.loopEnd, 18);
                EXPECT_EQ(z.sample.spare5, 48);
                EXPECT_EQ(z.sample.loopTuning, -6);
            } },
        { "layer 2", {}, 2,
            [](const CZantrelStruct& z) {
                EXPECT_EQ(z.ctlNumbers[0], 70);
                EXPECT_EQ(z.ctlLows[0], 64);
                EXPECT_EQ(z.ctlHighs[0], 95);
            } },
        { "the pitch/rate word", [](ByteArray& b, int64_t, int64_t e) { SetFourMotorola(b, e + 36, 0x0001D846); }, 0,
            [](const CZantrelStruct& z) {
                // The four bytes written are 00 01 D8 46, so byte 37, the loop mode of the cases
                // above, becomes 1 as well. Only the key and the rate are checked for that reason.
                EXPECT_EQ(z.sample.rootKey, 48);
                EXPECT_EQ(z.sample.sampleRate, 48000);
            } },
        { "amplitude from a source that maps to velocity",
            [](ByteArray& b, int64_t h, int64_t) {
                b[h + 158] = 50;
                b[h + 88] = 8;
                b[h + 89] = 20;
            },
            0,
            [&](const CZantrelStruct& z) {
                // 50 x 127 / 99 is 64 after the fraction is dropped, and the 20 is added to it,
                // giving 84. Velocity to volume has a field of its own, so no routing may appear
                // beside it.
                EXPECT_EQ(z.velToVolume, 64 + 20) << "50 x 127 / 99, then the amount";
                EXPECT_EQ(routingTo(z, kTargetVolume), nullptr);
            } },
        { "pitch from a source that maps to the LFO",
            [](ByteArray& b, int64_t h, int64_t) {
                // Bytes 51 and 52 choose the LFO and the amount 50, replacing the fixture's mod
                // wheel routing to pitch. Byte 169 is the LFO's own depth, and bytes 173 and 174
                // let the mod wheel add 32 more.
                b[h + 51] = 2;
                b[h + 52] = 50;
                b[h + 169] = 64;
                b[h + 173] = 14;
                b[h + 174] = 32;
            },
            0,
            [](const CZantrelStruct& z) {
                // One LFO step should become two routings, one constant and one scaled by the
                // wheel. They share a target, so they are counted in a loop; routingTo would stop
                // at the first.
                int32_t plain = 0;
                int32_t controlled = 0;
                for (int32_t i = 0; i < z.modCount; ++i) {
                    const CMod& m = z.mods[static_cast<std::size_t>(i)];
                    EXPECT_NE(m.source, kSourceModWheel) << "no plain routing of the step's own source";
                    // The fixture's channel pressure routing to pan is still in the list.
                    if (m.target != kTargetPitch)
                        continue;
                    EXPECT_EQ(m.source, kSourceLfo1);
                    EXPECT_EQ(m.amountMin, -1200);
                    // The span counts both ends: -1200 to 1200 is 2401 values.
                    EXPECT_EQ(m.amountSpan, 2401);
                    EXPECT_EQ(m.amount2Span, 2401);
                    if (m.source2 == 0) {
                        ++plain;
                        EXPECT_EQ(m.amount, 25) << "64 x 50 / 127";
                    } else {
                        ++controlled;
                        EXPECT_EQ(m.source2, kSourceModWheel);
                        // 32 x 50 / 127 is 12.6 and is cut to 12, not rounded to 13.
                        EXPECT_EQ(m.amount2, 12) << "32 x 50 / 127";
                    }
                }
                EXPECT_EQ(plain, 1);
                EXPECT_EQ(controlled, 1);
            } },
        { "an LFO routing to the cutoff at half scale",
            [](ByteArray& b, int64_t h, int64_t) {
                b[h + 60] = 2;
                b[h + 61] = 100;
                b[h + 169] = 64;
            },
            0,
            [](const CZantrelStruct& z) {
                const CMod* m = routingTo(z, kTargetFilterCutoff);
                ASSERT_NE(m, nullptr);
                EXPECT_EQ(m->source, kSourceLfo1);
                EXPECT_EQ(m->amountMin, -127);
                EXPECT_EQ(m->amountSpan, 255);
                // 64 x 100 / 127 is 50.4, and half of that is cut to 25. Pitch takes the same
                // product unhalved.
                EXPECT_EQ(m->amount, 25) << "64 x 100 / 127 / 2";
                EXPECT_EQ(z.filterEnvOn, 1);
            } },
        { "envelope levels 10, 90, 90, 40",
            [](ByteArray& b, int64_t h, int64_t) {
                // Times and levels alternate from byte 149 on: times 10 to 50 at 149, 151 and so
                // on to 157, levels at 150 to 156. There is one time more than there are levels,
                // for the final fall to zero.
                const int32_t levels[] = { 10, 90, 90, 40 };
                for (int32_t n = 0; n < 5; ++n)
                    b[h + 144 + 5 + 2 * n] = static_cast<uint8_t>(10 * (n + 1));
                for (int32_t n = 0; n < 4; ++n)
                    b[h + 144 + 6 + 2 * n] = static_cast<uint8_t>(levels[n]);
            },
            0,
            [&](const CZantrelStruct& z) {
                // The peak of 90 is first reached at the end of the second time, so two times make
                // the attack and the other three the decay.
                EXPECT_FLOAT_EQ(z.ampAttack, ms(timeOf(10) + timeOf(20)));
                EXPECT_FLOAT_EQ(z.ampDecay, ms(timeOf(30) + timeOf(40) + timeOf(50)));
                EXPECT_EQ(z.ampSustain, 40);
                EXPECT_EQ(z.ampFlex, 1);
                const CEnv& e = z.flexEnv[CZantrelStruct::kVolumeEnv];
                // Point 4 is the level of 40, where the envelope holds; point 5 is the closing
                // zero.
                EXPECT_EQ(e.loopIndex, 4);
                EXPECT_EQ(e.endIndex, 5);
                const int32_t points[] = { 0, 10, 90, 90, 40, 0 };
                for (int32_t i = 0; i < 6; ++i)
                    EXPECT_EQ(e.levels[static_cast<std::size_t>(i)], points[i]) << i;
                // The flexible envelope keeps its times uncut, unlike the attack and decay above.
                EXPECT_FLOAT_EQ(e.times[5], timeOf(50));
            } },
        { "time bytes of 100 and more read as 99",
            [](ByteArray& b, int64_t h, int64_t) {
                b[h + 144 + 5] = 150;
                b[h + 144 + 13] = 255;
            },
            0,
            [&](const CZantrelStruct& z) {
                // Byte 149 is the first time and byte 157 the fifth, so both ends of the envelope
                // are tried, with values beyond the range.
                EXPECT_FLOAT_EQ(z.flexEnv[CZantrelStruct::kVolumeEnv].times[1], timeOf(99));
                EXPECT_FLOAT_EQ(z.ampRelease, ms(timeOf(99)));
                EXPECT_TRUE(std::isfinite(z.ampAttack));
            } },
        { "play position: switch 0", [](ByteArray& b, int64_t h, int64_t) {
              // The source and amount are valid here, so the switch alone must hold the routing
              // back. The next case turns this round, with the switch on and the amount 0.
              b[h + 83] = 0;
              b[h + 84] = 14;
              b[h + 85] = 40;
          },
            0, [](const CZantrelStruct& z) { EXPECT_EQ(routingTo(z, kTargetPlayPosition), nullptr); } },
        { "play position: amount 0", [](ByteArray& b, int64_t h, int64_t) {
              b[h + 83] = 1;
              b[h + 84] = 14;
              b[h + 85] = 0;
          },
            0, [](const CZantrelStruct& z) { EXPECT_EQ(routingTo(z, kTargetPlayPosition), nullptr); } },
        { "play position: both set", [](ByteArray& b, int64_t h, int64_t) {
              b[h + 83] = 1;
              b[h + 84] = 14;
              b[h + 85] = 200;
          },
            0,
            [](const CZantrelStruct& z) {
                const CMod* m = routingTo(z, kTargetPlayPosition);
                ASSERT_NE(m, nullptr);
                EXPECT_EQ(m->source, kSourceModWheel);
                // Read as a signed byte, 200 would come out as -56.
                EXPECT_EQ(m->amount, 200) << "the unsigned byte";
            } },
        { "velocity to the attacks, key tracking, mute group, patch mode, glide",
            [](ByteArray& b, int64_t h, int64_t) {
                b[h + 159] = 99;
                b[h + 139] = 10;
                b[h + 50] = 8;
                b[h + 28] = 3;
                b[h + 25] = 1;
                b[h + 26] = 1;
                b[h + 27] = 127;
                b[h + 14] = 128;
            },
            0,
            [](const CZantrelStruct& z) {
                const CMod* amp = routingTo(z, kTargetEnvAttackBase);
                ASSERT_NE(amp, nullptr);
                EXPECT_EQ(amp->source, kSourceVelocity);
                // Velocity shortens the attack, hence the minus: 99 x 127 / 99 gives -127, and for
                // the second envelope below 10 x 127 / 99 is 12.8, cut to -12.
                EXPECT_EQ(amp->amount, -127);
                ASSERT_NE(routingTo(z, kTargetEnvAttackBase + 3), nullptr);
                EXPECT_EQ(routingTo(z, kTargetEnvAttackBase + 3)->amount, -12);
                EXPECT_EQ(z.filterEnvOn, 1);
                EXPECT_EQ(z.keyTrackingPercent, 100);
                EXPECT_EQ(z.keyTracking, 1);
                // The byte is 3 and the class one less.
                EXPECT_EQ(z.exclusiveClass, 2);
                EXPECT_EQ(z.monoMode, 1);
                EXPECT_EQ(z.maxVoices, 1);
                EXPECT_EQ(z.glideOn, 1);
                EXPECT_NEAR(z.glideTime, 10.0f, 1e-4);
                EXPECT_EQ(z.releaseTrigger, 1);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZantrelStruct z;
        // A fresh struct for each case keeps values from the one before out of the checks. A
        // failed ASSERT here ends the whole test, while one inside a check leaves only that check.
        ASSERT_EQ(zone(z, c.change, c.layer), 2);
        c.check(z);
    }
}

} // namespace
} // namespace morvex::test
