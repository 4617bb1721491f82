// The surround panner and its speaker layouts: the catalogue the program
// registers at start-up, the routing of the "1.1" layout, the volume laws'
// edge cases, the speaker delays, two low-frequency speakers, the display
// position, the tail and a hand-over that its memory cannot hold.
#include "engine/effects/effect_spatial.h"
#include "engine/effects/speaker_layouts.h"
#include "engine/effects/tests/effect_test_rig.h"
#include "engine/model/object_services.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/services/engine_service_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <list>

namespace {

using namespace fxtest;

// Builds surround panners through the effect services, renders short signals through them and
// compares speaker channels, computed targets and internal state with worked values. A test
// describes its scene with pannerBlock, turns it into a panner with make and runs audio with
// render, which can be called repeatedly because the panner keeps its gains, delay lines and
// readers between calls. The speaker catalogue is shared by the whole program, so the fixture
// registers it before each test and removes it afterwards.
class SurroundPannerEffect : public Effects {
protected:
    void SetUp() override
    {
        Effects::SetUp();
        installSpeakerLayouts(true);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse, and drops the slots with their panners while the base fixture
        // is still set up.
        installSpeakerLayouts(false);
        slots.clear();
        Effects::TearDown();
    }

    // A block with the speakers of layout `layout`, the given sources, air,
    // delays and Doppler off unless asked.
    static BParFX pannerBlock(int32_t layout, std::initializer_list<SurroundPoint> sources)
    {
        BParFX block;
        block.type = BParFX::kSurroundPanner;
        BParFXSurroundPanner& p = block.surroundPanner;
        // This has to be an EXPECT, since gtest's ASSERT macros return without a value and do not
        // compile in a function that returns a block.
        EXPECT_TRUE(fillSpeakerSetup(p.speakers, layout));
        p.sources.count = 0;
        for (const SurroundPoint& s : sources)
            p.sources.points[p.sources.count++] = s;
        p.useAirAbsorption = false;
        p.useSpeakerDelays = false;
        p.useDopplerEffect = false;
        return block;
    }

    BEffectSurroundPanner* make(BParFX& block, float rate = 44100.0f)
    {
        slots.emplace_back();
        EXPECT_TRUE(services.createEffect(slots.back(), 0x40000 | BParFX::kSurroundPanner << 8, BEffectOwner::group, 2));
        auto* panner = dynamic_cast<BEffectSurroundPanner*>(slots.back().object);
        if (!panner)
            return nullptr;
        // Rate, block, reset is the order the tests build on: after it a panner stands on its
        // targets, so gains and delays do not glide in from elsewhere. A test that wants a glide
        // applies a second block without a reset.
        panner->setSampleRate(rate);
        services.applyBlock(*panner, block);
        panner->reset();
        return panner;
    }

    // Runs `sources` (one channel per source) into the panner's speakers, in
    // blocks of `block` frames; answers the speaker channels.
    Signal render(BEffectSurroundPanner& panner, const Signal& sources, int32_t block = 256, bool active = true)
    {
        const int32_t speakers = panner.configuredOutputChannelCount();
        const int32_t frames = int32_t(sources[0].size());
        // The outputs start at -7, a value no test expects, so a sample the panner fails to write
        // shows up in the comparisons.
        Signal out = constant(speakers, frames, -7.0f);
        panner.setInputChannelCount(int32_t(sources.size()));
        panner.setOutputChannelCount(speakers);
        for (int32_t done = 0; done < frames; done += block) {
            // The last block may be shorter: 300 frames in blocks of 256 run as 256 and 44. The
            // channel pointers are moved on by `done` for each block.
            const int32_t n = std::min(block, frames - done);
            for (size_t i = 0; i < sources.size(); ++i)
                panner.setInput(const_cast<float*>(sources[i].data()) + done, int32_t(i));
            for (int32_t j = 0; j < speakers; ++j)
                panner.setOutput(out[size_t(j)].data() + done, j);
            panner.setFrameCount(n);
            panner.setActive(active);
            panner.process(rig.context, true);
        }
        return out;
    }

    BEffectServices services;
    // A list keeps every slot at its address while more are added, which matters in tests that
    // hold two panners. Being declared after the services, the slots are also destroyed before
    // them.
    std::list<BSoundObjSlot> slots;
    Rig rig;
};

TEST_F(SurroundPannerEffect, TheCatalogueHas42LayoutsAndFillsByIdFromStartUp)
{
    // The fixture has already registered the layouts, so they are taken out first to see the empty
    // catalogue.
    installSpeakerLayouts(false);
    SurroundPointList list;
    list.count = 3;
    EXPECT_FALSE(fillSpeakerSetup(list, 16)) << "nothing registered";
    installEngineServices(true);
    EXPECT_TRUE(fillSpeakerSetup(list, 16)) << "the program's start-up registers the layouts";
    installEngineServices(false);
    // Puts back what SetUp had installed, for the checks below and for TearDown.
    installSpeakerLayouts(true);

    const BSpeakerLayouts& layouts = BSpeakerLayouts::instance();
    EXPECT_EQ(layouts.layoutCount(), 42);
    for (int32_t row = 0; row < 42; ++row)
        EXPECT_EQ(layouts.layoutId(row), row);
    EXPECT_STREQ(layouts.layoutName(0), "1.1");
    EXPECT_STREQ(layouts.layoutName(16), "5.1 cinema");
    EXPECT_STREQ(layouts.layoutName(41), "16.0 theater surround");
    EXPECT_EQ(layouts.layoutName(42), nullptr);
    EXPECT_EQ(layouts.speakerCount(35), 12);
    EXPECT_EQ(layouts.speakerCount(40), 16);
    EXPECT_STREQ(layouts.speakerName(16, 5), "LF");
    EXPECT_STREQ(layouts.speakerName(16, 4), "C");
    EXPECT_EQ(layouts.speakerName(16, 6), nullptr);
    EXPECT_EQ(layouts.speakerName(16, -1), nullptr);
    EXPECT_EQ(layouts.speakerName(99, 0), nullptr);
    EXPECT_STREQ(BSpeakerLayouts::roleName(40), "?");

    ASSERT_TRUE(fillSpeakerSetup(list, 14));
    EXPECT_EQ(list.count, 5);
    EXPECT_EQ(list.points[2].x, 0.03f);
    EXPECT_EQ(list.points[2].y, 0.68f);
    EXPECT_EQ(list.points[2].flags, 6) << "LS";
    // Comparing the whole struct also catches a change to points beyond the count, which a check
    // of the count and the first five would miss.
    const SurroundPointList before = list;
    EXPECT_FALSE(fillSpeakerSetup(list, 42));
    EXPECT_EQ(std::memcmp(&before, &list, sizeof list), 0) << "an unknown id changes nothing";
}

TEST_F(SurroundPannerEffect, OnePointOneSendsTheSourcesToCentreAndTheLowPassedSumToLF)
{
    BParFX block = pannerBlock(0, {{0.2f, 0.3f, 0}, {0.9f, 0.8f, 0}});
    block.surroundPanner.volumeAlgorithm = 0;
    block.surroundPanner.lfeXOverFreq = 200.0f;
    auto* panner = make(block);
    ASSERT_EQ(panner->configuredOutputChannelCount(), 2);
    Signal sources(2, std::vector<float>(4096));
    for (int32_t i = 0; i < 4096; ++i) {
        sources[0][size_t(i)] = 0.4f * std::sin(2.0f * 3.14159265f * 50.0f * float(i) / 44100.0f);
        sources[1][size_t(i)] = 0.4f * std::sin(2.0f * 3.14159265f * 8000.0f * float(i) / 44100.0f);
    }
    const Signal out = render(*panner, sources);
    // The one speaker of the const-power law takes every source whole.
    for (int32_t i = 0; i < 4096; ++i)
        EXPECT_NEAR(out[0][size_t(i)], sources[0][size_t(i)] + sources[1][size_t(i)], 1e-6f) << i;
    // LF: the 50 Hz source passes, the 8 kHz one is gone.
    double low = 0.0, high = 0.0;
    // The first half is left out so that the filter has settled. Multiplying by each source and
    // averaging tells how much of that source is in the LF channel, as the two tones hardly
    // correlate with each other.
    for (int32_t i = 2048; i < 4096; ++i) {
        const double residue = out[1][size_t(i)];
        low += residue * sources[0][size_t(i)];
        high += residue * sources[1][size_t(i)];
    }
    // A 0.4 sine passed whole and in phase would average 0.4 x 0.4 / 2 = 0.08. The bound of 0.02
    // leaves room for the filter's loss and phase shift, while 0.001 allows the 8 kHz tone about
    // 1/80 of its level in phase.
    EXPECT_GT(low / 2048.0, 0.02);
    EXPECT_LT(std::fabs(high / 2048.0), 0.001);
}

TEST_F(SurroundPannerEffect, VolumeLawEdgeCases)
{
    // With size 1 a source recorded at a speaker's position lands on that
    // speaker's point: distance 0, which the const-power law takes as 0.01.
    BParFX block = pannerBlock(1, {{0.25f, 0.0f, 0}});
    block.surroundPanner.volumeAlgorithm = 0;
    block.surroundPanner.size = 1.0f;
    auto* onPoint = make(block);
    BEffectSurroundPanner::Targets t;
    // Reads the gains the panner is heading for, so no audio has to run until a glide has ended.
    onPoint->computeTargets(t);
    EXPECT_TRUE(std::isfinite(t.gain[0][0]));
    EXPECT_NEAR(t.gain[0][0] + t.gain[0][1], 1.0f, 1e-5f);
    EXPECT_GT(t.gain[0][0], 0.99f);

    // Divergence 0: the sinusoid and logarithmic laws give every speaker 1.
    for (int32_t law : {1, 2}) {
        block = pannerBlock(16, {{0.1f, 0.2f, 0}, {0.7f, 0.9f, 0}});
        block.surroundPanner.volumeAlgorithm = law;
        block.surroundPanner.divergence = 0.0f;
        auto* panner = make(block);
        panner->computeTargets(t);
        for (int32_t i = 0; i < 2; ++i)
            for (int32_t j = 0; j < 5; ++j)
                EXPECT_EQ(t.gain[i][j], 1.0f) << law << " " << i << " " << j;
        EXPECT_EQ(t.gain[0][5], 0.0f) << "the LF speaker takes the sum instead";
    }
}

TEST_F(SurroundPannerEffect, APairGainGlidesOver1800Samples)
{
    BParFX block = pannerBlock(1, {{0.3f, 0.6f, 0}});
    block.surroundPanner.volumeAlgorithm = 2;
    block.surroundPanner.divergence = 0.0f;
    auto* panner = make(block);
    // Settles the gain at 1, the starting point of the glide. The next block is applied without a
    // reset, which would lose that starting point.
    render(*panner, constant(1, 64, 1.0f));
    block.surroundPanner.divergence = 1.0f;
    services.applyBlock(*panner, block);
    BEffectSurroundPanner::Targets t;
    panner->computeTargets(t);
    const float target = t.gain[0][0];
    // Makes sure there is a real distance to glide; with a target near 1 the curve below would
    // pass without showing anything.
    ASSERT_LT(target, 0.9f);
    const Signal out = render(*panner, constant(1, 4000, 1.0f));
    // The input is constantly 1, so the output is the gain itself. Each sample closes 1/1800 of
    // the remaining distance: frame 0 still has the old gain, about 37 % of the distance is left
    // at frame 1800 and about 11 % at frame 3999.
    for (int32_t n : {0, 1, 100, 1800, 3999})
        EXPECT_NEAR(out[0][size_t(n)], target + (1.0 - target) * std::pow(1.0 - 1.0 / 1800.0, n), 1e-4) << n;
}

TEST_F(SurroundPannerEffect, SpeakerDelaysWithAmountZeroAreTwoSamplesAndTheTailEnds)
{
    BParFX block = pannerBlock(1, {{0.5f, 0.5f, 0}});
    block.surroundPanner.useSpeakerDelays = true;
    block.surroundPanner.amountDelay = 0.0f;
    block.surroundPanner.volumeAlgorithm = 2;
    block.surroundPanner.divergence = 0.0f;
    auto* panner = make(block);
    // One source times two speakers makes two lines of 1412 floats, 11296 bytes.
    EXPECT_EQ(panner->delayMemoryBytes(), 2u * 1412u * 4u) << "one line per pair";
    Signal source = constant(1, 300, 0.0f);
    // With two samples of delay the impulse comes out at frame 256, the first of the second block,
    // so it has to survive the block boundary inside the line.
    source[0][254] = 1.0f; // two frames before the end of the first block
    const Signal out = render(*panner, source, 256);
    for (int32_t j = 0; j < 2; ++j)
        for (int32_t i = 0; i < 300; ++i)
            EXPECT_NEAR(out[size_t(j)][size_t(i)], i == 256 ? 1.0f : 0.0f, 1e-6f) << j << " " << i;

    // After the input goes quiet the delayed signal still sounds, and the
    // tail ends once the longest delay has drained.
    EXPECT_TRUE(panner->isSounding());
    Signal quiet = constant(1, 256, 0.0f);
    render(*panner, quiet, 256, false);
    EXPECT_TRUE(panner->isSounding()) << "the lines still hold signal";
    // Starts at 1 because the quiet block rendered above counts too. The limit of 100 ends the
    // loop if the tail never does.
    int32_t blocks = 1;
    while (panner->isSounding() && blocks < 100) {
        render(*panner, quiet, 256, false);
        ++blocks;
    }
    // Rounds up to whole blocks: 1412 / 256 is 5.5, so the sixth quiet block empties the lines.
    EXPECT_EQ(blocks, (1412 + 255) / 256);
}

// A modulated offset moves the source: its line's reader changes speed
// (the Doppler shift), steered every 32 frames 8 % of the way to the new
// delay, and the delay settles on its target.
TEST_F(SurroundPannerEffect, AModulatedOffsetGlidesTheSourceDelay)
{
    BParFX block = pannerBlock(1, {{0.5f, 0.2f, 0}});
    block.surroundPanner.useDopplerEffect = true;
    block.surroundPanner.amountDoppler = 1.0f;
    block.surroundPanner.size = 0.0f;
    auto* panner = make(block);
    const Signal tone = noise(1, 256, 0.5f);
    render(*panner, tone, 256);
    const auto delay = [&]() {
        // The delay is how far the reader is behind the writer in a ring. A negative difference
        // means the writer has wrapped: index 10, position 90 and length 100 give -80 + 100 = 20.
        float d = float(panner->writeIndex) - panner->sourceReaders[0].position;
        return d < 0.0f ? d + float(panner->tailLength) : d;
    };
    BEffectSurroundPanner::Targets t;
    panner->computeTargets(t);
    const float before = t.sourceDelay[0];
    EXPECT_FLOAT_EQ(delay(), before);

    // The panner is handed a pointer to these values, so they are kept in the test's scope until
    // the last render.
    float away[32];
    std::fill(std::begin(away), std::end(away), 0.6f);
    panner->setModulationInput(91, away, true);
    // Takes the modulated offset into the source's position, so that computeTargets answers the
    // new delay before any audio has run.
    panner->applyPanPosition(0);
    panner->computeTargets(t);
    const float after = t.sourceDelay[0];
    ASSERT_GT(after, before + 100.0f);
    // With a delay of 100 and a target of 300 the steered delay is 116 and the reader's step 100 /
    // 116 = 0.862. Over 32 frames the reader falls back by 32 x 0.138, about 4.4 samples.
    const float steered = before + 0.08f * (after - before);
    render(*panner, constant(1, 32, 0.0f), 32);
    EXPECT_FLOAT_EQ(panner->sourceReaders[0].step, before / steered) << "a slower reader lowers the pitch";
    EXPECT_NEAR(delay(), before + 32.0f * (1.0f - before / steered), 0.01f);
    // One steering covers far less than 8 % of the way, as the reader only falls back by a
    // fraction of a sample per frame. Hence 102400 frames, or 3200 steerings, before the delay is
    // compared with its target.
    for (int32_t k = 0; k < 100; ++k)
        render(*panner, constant(1, 1024, 0.0f), 1024);
    EXPECT_NEAR(delay(), after, 2.0f);
}

TEST_F(SurroundPannerEffect, TwoLowFrequencySpeakersGetTheSameSum)
{
    BParFX block = pannerBlock(35, {{0.3f, 0.1f, 0}, {0.8f, 0.6f, 0}});
    auto* panner = make(block);
    ASSERT_EQ(panner->configuredOutputChannelCount(), 12);
    const Signal out = render(*panner, noise(2, 2048, 0.5f));
    EXPECT_EQ(out[10], out[11]);
    double energy = 0.0;
    for (float v : out[10])
        energy += double(v) * v;
    // Two silent channels would also be equal, so the sum must carry signal.
    EXPECT_GT(energy, 1.0);
}

TEST_F(SurroundPannerEffect, DisplayPositionIsLimitedAndAMissingSourceAnswersFalse)
{
    BParFX block = pannerBlock(16, {{0.5f, 0.1f, 0}, {0.9f, 0.9f, 0}});
    // The first source goes from 0.5 to 0.75. The second would reach 0.9 + 0.25 = 1.15 and is held
    // at 1.
    block.surroundPanner.offsetX = 0.5f; // shifts by a quarter of the room
    auto* panner = make(block);
    const BSurroundSourceDisplay& display = *panner;
    float x = -5.0f, y = -5.0f;
    ASSERT_TRUE(display.sourceDisplayPosition(0, x, y));
    EXPECT_NEAR(x, 0.75f, 0.01f);
    EXPECT_NEAR(y, 0.1f, 0.01f);
    ASSERT_TRUE(display.sourceDisplayPosition(1, x, y));
    EXPECT_EQ(x, 1.0f) << "limited to the room";
    // Values outside the room, so that a refused call that still wrote a position would be
    // noticed.
    x = y = -5.0f;
    EXPECT_FALSE(display.sourceDisplayPosition(2, x, y));
    EXPECT_FALSE(display.sourceDisplayPosition(-1, x, y));
    EXPECT_EQ(x, -5.0f);
    EXPECT_EQ(y, -5.0f);
}

TEST_F(SurroundPannerEffect, AHandOverKeepsALayoutItsMemoryCannotHold)
{
    BParFX small = pannerBlock(1, {{0.5f, 0.5f, 0}});
    small.surroundPanner.useSpeakerDelays = true;
    auto* audio = make(small);
    BParFX large = pannerBlock(16, {{0.1f, 0.1f, 0}, {0.9f, 0.9f, 0}});
    large.surroundPanner.useSpeakerDelays = true;
    large.surroundPanner.useDopplerEffect = true;
    large.surroundPanner.size = 0.3f;
    // Two sources into six speakers need 12 pair lines, against the two that the first panner has
    // memory for.
    auto* twin = make(large);

    audio->copyParameters(*twin);
    EXPECT_EQ(audio->layouts[0].count, 2) << "12 lines do not fit in 2";
    EXPECT_EQ(audio->layouts[1].count, 1);
    // Doppler stays off together with the old layout, although the twin has it on.
    EXPECT_EQ(audio->switches[BEffectSurroundPanner::kDopplerEffect], 0);
    EXPECT_FLOAT_EQ(audio->sizeFactor, 0.8f) << "the other values are taken";
    // Still one source into two speakers, as the kept layout demands; the mix of old layout and
    // new values must render without abnormal numbers.
    const Signal out = render(*audio, noise(1, 1024, 0.5f));
    EXPECT_EQ(countAbnormal(out), 0);

    // The setter sizes the memory; then a hand-over of the same layout fits.
    services.applyBlock(*audio, large);
    // 15 lines of 1412 floats, 84720 bytes. Only after applyBlock has provided them does the same
    // copyParameters call take over the six speakers.
    EXPECT_EQ(audio->delayMemoryBytes(), uint32_t(6 * 2 + 3) * 1412u * 4u);
    audio->copyParameters(*twin);
    EXPECT_EQ(audio->layouts[0].count, 6);
    render(*audio, noise(2, 1024, 0.5f));
}

} // namespace
