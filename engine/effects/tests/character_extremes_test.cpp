// Every character and spatial effect at extreme settings, at 44.1 and
// 192 kHz on 16 channels: loud noise gives no number that is not finite or
// subnormal, nothing allocates, and silence afterwards gives silence with
// a tail that ends.
#include "engine/effects/effect_core_effects.h"
#include "engine/effects/effect_distortion.h"
#include "engine/effects/effect_spatial.h"
#include "engine/effects/speaker_layouts.h"
#include "engine/effects/tests/effect_test_rig.h"
#include "engine/model/object_services.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace fxtest;

// Pairs a table of named settings with one long test that puts each entry through the same life at
// both rates. An effect is created, configured and reset, then driven with loud noise in uneven
// block sizes, and then fed silence until it reports that it no longer sounds. The speaker layouts
// are installed before the first effect is made and removed after the last. Each run has its own
// slot and parameter block, so no setting carries over to the next.
struct ExtremeCase {
    std::string name;
    int32_t type;
    std::function<void(BParFX&)> set;
};

std::vector<ExtremeCase> extremeCases()
{
    std::vector<ExtremeCase> cases = {
        {"distortion tube", BParFX::kDistortion, [](BParFX& b) { b.distortion = {}; b.distortion.drive = 1.0f; b.distortion.damping = 1.0f; }},
        {"distortion transistor", BParFX::kDistortion,
         [](BParFX& b) { b.distortion.drive = 1.0f; b.distortion.type = BParFXDistortion::kTransistor; }},
        {"lo-fi", BParFX::kLoFi,
         [](BParFX& b) { b.lofi.bits = 0.0f; b.lofi.downSample = 0.0f; b.lofi.noiseLevel = 0.0f; b.lofi.noiseColor = 1.0f; }},
        {"stereo wide", BParFX::kStereoSpread, [](BParFX& b) { b.stereoSpread.spread = 1.0f; b.stereoSpread.pan = -1.0f; }},
        {"stereo pseudo", BParFX::kStereoSpread, [](BParFX& b) { b.stereoSpread.spread = 1.0f; b.stereoSpread.pseudo = true; }},
        {"tape", BParFX::kTape,
         [](BParFX& b) { b.tape.gain = 1.0f; b.tape.warmth = 1.0f; b.tape.hfRollOff = 0.0f; b.tape.switch1 = true; }},
        {"surround panner", BParFX::kSurroundPanner, [](BParFX& b) {
             BParFXSurroundPanner& p = b.surroundPanner;
             fillSpeakerSetup(p.speakers, 41);
             p.sources.count = 16;
             // Spreads the 16 sources over a 4 by 4 grid from 0 to 1. The integer division picks
             // the row, so source 6 lands at (2/3, 1/3, 0).
             for (int32_t i = 0; i < 16; ++i)
                 p.sources.points[i] = {float(i % 4) / 3.0f, float(i / 4) / 3.0f, 0};
             p.useSpeakerDelays = p.useDopplerEffect = p.useAirAbsorption = true;
             p.amountDelay = p.amountAir = p.amountDoppler = 1.0f;
             p.size = 0.0f;
             p.divergence = 1.0f;
             p.volumeAlgorithm = 0;
             p.lfeVolume = 12.0f;
         }}};
    // Adds nine shaper cases, three types by three Satur values. The lambdas capture by value
    // because they run long after these loop variables are gone.
    for (int32_t type = 0; type < 3; ++type)
        for (float satur : {-1.0f, 1.0f, 0.37f})
            cases.push_back({"shaper " + std::to_string(type) + " " + std::to_string(satur), BParFX::kShaper,
                             [type, satur](BParFX& b) { b.shaper.shape = satur; b.shaper.type = type; }});
    return cases;
}

using CharacterExtremes = Effects;

TEST_F(CharacterExtremes, LoudNoiseThenSilence)
{
    installSpeakerLayouts(true);
    // The sizes include a single sample and an odd length, so state has to carry over correctly
    // between blocks of any of these lengths.
    const std::vector<int32_t> blockSizes = {512, 37, 1, 300};
    DenormalsOn denormals;
    BEffectServices services;
    Rig rig;
    // Offsets that jump every 32 frames: the Doppler glides never rest.
    float jumps[32];
    for (int32_t k = 0; k < 32; ++k)
        jumps[k] = k % 2 ? 1.0f : -1.0f;
    for (const ExtremeCase& k : extremeCases()) {
        for (float rate : {44100.0f, 192000.0f}) {
            SCOPED_TRACE(k.name + " at " + std::to_string(int(rate)));
            // Declared inside the loop and after the services, so each effect is released before
            // the next is made and before the services go.
            BSoundObjSlot slot;
            ASSERT_TRUE(services.createEffect(slot, 0x40000 | k.type << 8, BEffectOwner::group, 16));
            auto* effect = dynamic_cast<BEffectBase*>(slot.object);
            ASSERT_NE(effect, nullptr);
            effect->setSampleRate(rate);
            effect->setChannelCount(16);
            BParFX block;
            block.type = k.type;
            k.set(block);
            services.applyBlock(*effect, block);
            effect->reset();
            // The effect is handed a pointer to jumps, which is declared outside the loops and so
            // outlives each effect.
            if (k.type == BParFX::kSurroundPanner)
                for (int32_t d = 91; d <= 94; ++d)
                    effect->setModulationInput(d, jumps, false);

            // Built before the counter starts, because creating the signal allocates.
            Signal loud = noise(16, 8192, 8.0f);
            {
                // The braces limit the count to the processing call, so allocations during setup
                // and in the later checks do not matter.
                zt::CountAllocations counter;
                runInPlace(*effect, rig, loud, blockSizes);
                EXPECT_EQ(counter.count(), 0);
            }
            EXPECT_EQ(countAbnormal(loud), 0);

            // Detaches the jumping offsets, so they no longer drive the panner while its tail runs
            // out.
            if (k.type == BParFX::kSurroundPanner)
                for (int32_t d = 91; d <= 94; ++d)
                    effect->setModulationInput(d, nullptr, false);
            // Silence: the tail ends within two seconds, and then the
            // output is silent.
            int32_t blocks = 0;
            Signal quiet = constant(16, 512, 0.0f);
            // At least one silent block runs before isSounding is asked. The limit is 172 blocks
            // at 44.1 kHz and 750 at 192 kHz; an effect still sounding then leaves the loop and
            // fails the check after it.
            do {
                // The previous pass overwrote the buffer with the tail, so it is refilled with
                // zeros. Otherwise the tail would be fed back in as input.
                quiet = constant(16, 512, 0.0f);
                runInPlace(*effect, rig, quiet, 512, false);
                ASSERT_EQ(countAbnormal(quiet), 0);
            } while (effect->isSounding() && ++blocks < int32_t(2.0f * rate / 512.0f));
            EXPECT_FALSE(effect->isSounding());
            quiet = constant(16, 512, 0.0f);
            runInPlace(*effect, rig, quiet, 512, false);
            float peak = 0.0f;
            for (const auto& channel : quiet)
                for (float v : channel)
                    peak = std::max(peak, std::fabs(v));
            // The bound is -80 dB relative to 1, not exact zero, so a tiny residue is accepted
            // once the effect has stopped sounding.
            EXPECT_LT(peak, 1e-4f);
        }
    }
    installSpeakerLayouts(false);
}

} // namespace
