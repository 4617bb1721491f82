// The voice render: start offset, destinations and the first-writer rule,
// routing codes, the gain and pan ramps (against python3), the balance law,
// the voice serial, modulation stamps, the end of a voice and no allocation.
// The voice's source is a fake plain playback that writes known values.

#include "engine/effects/effect_spatial.h"
#include "engine/filters/filter_poles.h"
#include "engine/filters/tests/filter_test_support.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/engine_block_render.h"
#include "engine/render/render_kernels.h"
#include "engine/voices/voice_render.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/mod_buffers.h"
#include "engine/modulation/tests/mod_program_probe.h"
#include "engine/samples/sample_pool.h"
#include "engine/serialisation/blocks/par_fx_surround.h"
#include "engine/voices/tests/insert_chain_harness.h"
#include "engine/voices/tests/python_oracle.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The fake source: channel c holds level × (c + 1) at every frame.
struct FakeSource {
    float level = 1.0f;
    bool playing = true;
    int32_t calls = 0;
    int32_t lastFrames = -1;
};
FakeSource gSource;

bool fakePlayback(BEngine& engine, BRenderContext& context, BVoice& voice, const float*, const float*,
                  int32_t frames) noexcept
{
    ++gSource.calls;
    gSource.lastFrames = frames;
    for (int32_t c = 0; c < voice.sample->playback.channelCount; ++c)
        std::fill_n(engine.voiceBuffersA[context.threadIndex][c], frames, gSource.level * float(c + 1));
    return gSource.playing;
}

// Routing codes from a table (source k to destination k; others 0), and a
// source mode that counts its calls.
class TestRenderServices final : public BVoiceRenderServices {
public:
    int32_t routingLevelCode(const BEngine&, const BVoice&, int32_t source, int32_t destination) noexcept override
    {
        return source == destination ? diagonal : 0;
    }
    int32_t diagonal = 4;
};

constexpr int32_t kFrames = 256;
constexpr float kSentinel = 7.0f;

class VoiceRenderTest : public enginetest::OneZoneEngineTest {
protected:
    void SetUp() override
    {
        OneZoneEngineTest::SetUp();
        setUpZone("/nonexistent/voice_render.wav", 48000);
        engine->setSampleRate(48000.0);
        program->setChannelCount(2);
        group->volume = 1.0f;
        group->rampStart[BGroup::kRampVolume] = 1.0f;
        gSource = FakeSource{};
        engine->voiceRender.plainPlayback = &fakePlayback;
        engine->voiceRender.services = &services;
        engine->blockRender.blockFrames = kFrames;

        voice.sample = sample;
        voice.program = program;
        voice.group = group;
        voice.zone = zone;
        voice.address = 0;
        voice.groupIndex = 0;
        voice.zoneIndex = 0;
        voice.outputIndex = -1;
        for (auto& channel : out)
            channel.fill(kSentinel);
    }

    // The caller's buffers as the exclusive selector's destinations.
    void useExclusive(int32_t channels)
    {
        for (int32_t c = 0; c < 4; ++c)
            pointers[c] = out[c].data();
        engine->blockRender.selectorAddress = 0;
        engine->blockRender.selectorGroup = 0;
        engine->blockRender.selectorBuffers = pointers;
        engine->blockRender.selectorChannels = channels;
    }

    void render(bool firstWriter = true, int32_t frames = kFrames)
    {
        engine->blockRender.blockFrames = frames;
        uint8_t first = firstWriter ? 1 : 0;
        RenderVoiceJob(*engine, voice, 0, first);
    }

    bool done() { return std::atomic_ref<uint8_t>(voice.done).load(std::memory_order_acquire) != 0; }

    // The sample reader's state the render reads and writes.
    int32_t& startOffset() { return voice.stream.startOffset; }
    void place(int32_t frame, float fraction, int32_t direction)
    {
        voice.stream.position.frame = frame;
        voice.stream.position.fraction = fraction;
        voice.stream.direction = direction;
    }

    TestRenderServices services;
    BVoice voice;
    std::array<std::array<float, kBlockFrames>, 4> out{};
    float* pointers[4] = {};
};

TEST_F(VoiceRenderTest, AStartOffsetPastTheBlockRendersNothingAndKeepsTheRest)
{
    for (const bool firstWriter : {true, false}) {
        SCOPED_TRACE(firstWriter);
        useExclusive(2);
        out[0].fill(kSentinel);
        startOffset() = 300;
        gSource.calls = 0;
        render(firstWriter);
        EXPECT_EQ(startOffset(), 44);
        EXPECT_EQ(gSource.calls, 0);
        EXPECT_EQ(out[0][0], firstWriter ? 0.0f : kSentinel);
        EXPECT_EQ(out[0][kFrames - 1], firstWriter ? 0.0f : kSentinel);
        EXPECT_EQ(out[0][kFrames], kSentinel); // beyond the block
        EXPECT_TRUE(done());
    }
}

TEST_F(VoiceRenderTest, AStartOffsetInsideTheBlockLeavesZerosBeforeTheVoice)
{
    useExclusive(2);
    startOffset() = 100;
    render();
    EXPECT_EQ(gSource.lastFrames, kFrames - 100);
    EXPECT_EQ(startOffset(), 0);
    for (int32_t i = 0; i < 100; ++i)
        ASSERT_EQ(out[0][i], 0.0f) << i;
    for (int32_t i = 100; i < kFrames; ++i) {
        ASSERT_FLOAT_EQ(out[0][i], 1.0f) << i; // a mono source in both channels
        ASSERT_FLOAT_EQ(out[1][i], 1.0f) << i;
    }
    EXPECT_EQ(out[0][kFrames], kSentinel);
}

TEST_F(VoiceRenderTest, AnUnloadedSampleConsumesTheOffsetInSilence)
{
    useExclusive(2);
    sample->releaseAudio();
    startOffset() = 30;
    render();
    EXPECT_EQ(gSource.calls, 0);
    EXPECT_EQ(startOffset(), 0);
    EXPECT_EQ(out[1][0], 0.0f);
    EXPECT_EQ(out[1][kFrames - 1], 0.0f);
}

// Code 5 doubles, code 0 leaves the destination unwritten (zeroed at the end
// for a first writer); a code outside the table keeps the stereo default
// and mixes silence on the multichannel path.
TEST_F(VoiceRenderTest, RoutingCodesScaleEachContribution)
{
    struct Case {
        int32_t code;
        float stereo;
        float multichannel;
    };
    const Case cases[] = {{0, 0.0f, 0.0f},        {1, 1.0f / 64, 1.0f / 64}, {2, 1.0f / 16, 1.0f / 16},
                          {3, 0.25f, 0.25f},       {4, 1.0f, 1.0f},           {5, 2.0f, 2.0f},
                          {6, 4.0f, 4.0f},         {9, 1.0f, 0.0f}};
    for (const int32_t destinations : {2, 4}) {
        for (const Case& c : cases) {
            for (const bool firstWriter : {true, false}) {
                SCOPED_TRACE(testing::Message() << destinations << " destinations, code " << c.code
                                                << (firstWriter ? ", first writer" : ", adding"));
                services.diagonal = c.code;
                useExclusive(destinations);
                for (auto& channel : out)
                    channel.fill(kSentinel);
                render(firstWriter);
                const float gain = destinations == 2 ? c.stereo : c.multichannel;
                const bool unwritten = c.code == 0;
                const float expected = unwritten ? (firstWriter ? 0.0f : kSentinel)
                                                 : (firstWriter ? gain : kSentinel + gain);
                EXPECT_FLOAT_EQ(out[0][0], expected);
                EXPECT_FLOAT_EQ(out[1][kFrames - 1], expected);
            }
        }
    }
}

// Without services of a layer above, the engine's own route each source
// channel to the destination of its number at unit gain and nothing else.
TEST_F(VoiceRenderTest, TheEnginesOwnRoutingSendsEachChannelToItsOwnDestination)
{
    ASSERT_EQ(sample->createAudio(2, 16, 44100.0, 1000), 0);
    engine->voiceRender.services = nullptr;
    for (const int32_t destinations : {2, 4}) {
        SCOPED_TRACE(destinations);
        useExclusive(destinations);
        for (auto& channel : out)
            channel.fill(kSentinel);
        render();
        for (const int32_t frame : {0, kFrames - 1}) {
            EXPECT_EQ(out[0][frame], 1.0f);
            EXPECT_EQ(out[1][frame], 2.0f);
        }
        if (destinations == 4) {
            EXPECT_EQ(out[2][0], 0.0f);
            EXPECT_EQ(out[3][kFrames - 1], 0.0f);
        }
    }
    engine->voiceRender.services = &services;
}

// The engine's own services play the group's routing table for its routed
// width, edited as the up/down mix edits it (source channel c holds c + 1):
// each destination sums the channels at the gains of their codes. A table
// that routes nothing plays the default; a code past 6 keeps the stereo
// default and mixes silence on the multichannel path. With and without an
// insert effect, and without an allocation.
TEST_F(VoiceRenderTest, TheEnginesOwnRoutingPlaysTheGroupsTable)
{
    struct Cell {
        int32_t input, output, code;
    };
    struct Case {
        const char* name;
        int32_t channels; // of the group and the sample
        int32_t destinations;
        std::vector<Cell> cells; // on the default table; a code past 6 written directly
        std::vector<float> expected;
        bool cleared = false; // the cells on a cleared table
    };
    const Case cases[] = {
        {"unedited", 2, 2, {}, {1.0f, 2.0f}},
        // The crosses first: a table whose every cell is cleared plays
        // (and shows) the diagonal, and the next edit starts from it.
        {"left and right swapped", 2, 2, {{0, 1, 4}, {1, 0, 4}, {0, 0, 0}, {1, 1, 0}}, {2.0f, 1.0f}},
        {"left to both at a quarter", 2, 2, {{0, 0, 3}, {0, 1, 3}, {1, 1, 0}}, {0.25f, 0.25f}},
        {"right's cell cleared", 2, 2, {{1, 1, 0}}, {1.0f, 0.0f}},
        {"doubled, and a sixty-fourth across", 2, 2, {{0, 0, 5}, {1, 0, 1}}, {2.0f + 2.0f / 64, 2.0f}},
        {"a table that routes nothing", 2, 2, {}, {1.0f, 2.0f}, true},
        {"a code past 6, stereo", 2, 2, {{0, 0, 9}, {1, 0, 4}}, {1.0f + 2.0f, 2.0f}},
        {"a code past 6, multichannel", 2, 4, {{0, 0, 9}, {1, 0, 4}}, {2.0f, 2.0f, 0.0f, 0.0f}},
        // A mono group's table has one row: the copied second channel has
        // no row of its own and routes nothing.
        {"mono, unedited", 1, 2, {}, {1.0f, 0.0f}},
        {"mono to both", 1, 2, {{0, 1, 4}}, {1.0f, 1.0f}},
        {"mono, a code past 6 across", 1, 2, {{0, 1, 9}}, {1.0f, 0.0f}},
        {"four channels, unedited", 4, 2, {}, {1.0f, 2.0f}},
        {"four channels down to two", 4, 2, {{2, 0, 4}, {3, 1, 4}}, {1.0f + 3.0f, 2.0f + 4.0f}},
        {"six channels down to two", 6, 2, {{2, 0, 3}, {2, 1, 3}, {4, 0, 4}, {5, 1, 4}},
         {1.0f + 0.75f + 5.0f, 2.0f + 0.75f + 6.0f}},
    };
    engine->voiceRender.services = nullptr;
    for (const bool insert : {false, true}) {
        chaintest::EffectPair effect(chaintest::kGainClass);
        voice.effectCopies[0] = insert ? effect.makeCopy() : nullptr;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (insert ? ", with an insert" : ""));
            group->channelCount = c.channels;
            group->resetOutputRouting();
            if (c.cleared)
                group->routing.clearAll();
            sample->playback.channelCount = c.channels;
            for (const Cell& cell : c.cells) {
                if (cell.code <= 6)
                    ASSERT_TRUE(engine->setUpDownMixCode(0, 0, cell.input, cell.output, cell.code));
                else
                    ASSERT_TRUE(group->routing.forChannels(c.channels)->set(cell.output, cell.input, cell.code));
            }
            useExclusive(c.destinations);
            render(); // warm-up
            for (auto& channel : out)
                channel.fill(kSentinel);
            {
                zt::CountAllocations allocations;
                render();
                EXPECT_EQ(allocations.count(), 0);
            }
            for (int32_t l = 0; l < c.destinations; ++l)
                for (const int32_t frame : {0, kFrames - 1})
                    EXPECT_FLOAT_EQ(out[size_t(l)][size_t(frame)], c.expected[size_t(l)]) << "destination " << l;
        }
        voice.effectCopies[0] = nullptr;
        if (insert)
            EXPECT_GT(effect.copy->processed, 0);
    }
    engine->voiceRender.services = &services;
}

// The routed width follows the group's insert slots from block to block: a
// surround panner put in while the voice plays makes the table of its
// speaker count play, bypassed or taken out the group's own width plays
// again. The width-4 table swaps the two sides, the width-2 one is unedited.
TEST_F(VoiceRenderTest, APannerPutInOrTakenOutWhileTheVoicePlaysMovesTheRoutingWithIt)
{
    engine->voiceRender.services = nullptr;
    sample->playback.channelCount = 2;
    group->channelCount = 2;
    group->resetOutputRouting();
    BGroupOutputRoutingBase& four = *group->routing.forChannels(4);
    four.clear();
    ASSERT_TRUE(four.set(1, 0, BGroupOutputRoutingBase::kUnityCode));
    ASSERT_TRUE(four.set(0, 1, BGroupOutputRoutingBase::kUnityCode));
    useExclusive(2);
    BSoundObjSlot& slot = group->effectObjects[3];
    // step, the routed width and the two sides expected
    const auto play = [&](const char* step, int32_t width, float left, float right) {
        SCOPED_TRACE(step);
        for (auto& channel : out)
            channel.fill(kSentinel);
        render();
        EXPECT_EQ(group->routedChannelCount(), width);
        for (const int32_t frame : {0, kFrames - 1}) {
            EXPECT_EQ(out[0][size_t(frame)], left);
            EXPECT_EQ(out[1][size_t(frame)], right);
        }
    };
    play("no panner", 2, 1.0f, 2.0f);
    slot.create<BEffectSurroundPanner>();
    ASSERT_NE(slot.object, nullptr);
    slot.object->classId = kSurroundPannerClassId;
    auto& panner = *static_cast<BEffectSurroundPanner*>(slot.object);
    panner.setChannelCount(2);
    BParFXSurroundPanner layout{};
    layout.speakers.count = 4;
    panner.setPannerParameters(layout);
    play("a panner not yet live", 2, 1.0f, 2.0f);
    slot.live = true;
    play("a live panner of four speakers", 4, 2.0f, 1.0f);
    panner.bypassed = 1;
    play("bypassed", 2, 1.0f, 2.0f);
    panner.bypassed = 0;
    {
        // A voice copy of it counts as a panner too, and its end does not
        // take the prototype's count away.
        alignas(16) unsigned char storage[sizeof(BEffectSurroundPanner)];
        BSoundObj* copy = panner.cloneInto(storage);
        copy->~BSoundObj();
    }
    play("live again, after a copy came and went", 4, 2.0f, 1.0f);
    slot.live = false;
    slot.release();
    play("taken out", 2, 1.0f, 2.0f);
    engine->voiceRender.services = &services;
}

TEST_F(VoiceRenderTest, ChannelsWithoutAnInstrumentMixAtUnityIntoEveryDestination)
{
    ASSERT_EQ(sample->createAudio(2, 16, 44100.0, 1000), 0);
    voice.address = -1;
    useExclusive(4);
    render();
    EXPECT_FLOAT_EQ(out[0][5], 1.0f);
    EXPECT_FLOAT_EQ(out[1][5], 2.0f);
    EXPECT_FLOAT_EQ(out[2][5], 1.0f);
    EXPECT_FLOAT_EQ(out[3][5], 2.0f);
}

// The one-pole ramps against python3: g += (t - g) × c + 1e-28 per frame,
// each sample multiplied by g before the step.
std::vector<double> referenceRamp(const char* start, const char* target, const char* c, int32_t frames)
{
    return voicestest::pythonNumbers(std::string("g = ") + start + "\nt = " + target + "\nc = " + c
                                     + "\nfor i in range(" + std::to_string(frames)
                                     + "):\n    print(repr(g))\n    g += (t - g) * c + 1e-28\nprint(repr(g))\n");
}

TEST_F(VoiceRenderTest, TheGroupVolumeRampFollowsTheOnePoleLaw)
{
    useExclusive(2);
    group->volume = 0.9f;
    group->rampStart[BGroup::kRampVolume] = 0.25f;
    render();
    const std::vector<double> g = referenceRamp("0.25", "0.9", "1 / 180", kFrames);
    ASSERT_EQ(g.size(), size_t(kFrames + 1));
    for (int32_t i = 0; i < kFrames; ++i)
        ASSERT_NEAR(out[0][i], g[size_t(i)], 2e-6) << i;
    EXPECT_NEAR(group->rampEnd[BGroup::kRampVolume], g[kFrames], 2e-6);
    EXPECT_EQ(group->rampStart[BGroup::kRampVolume], 0.25f); // the block render moves it on
    const auto& ramps = engine->threadPools[BBlockRenderState::kGroupVolumeRampList][0];
    ASSERT_NE(ramps.inUseHead(), nullptr);
    EXPECT_EQ(ramps.inUseHead()->group, group);

    // Muted, the target is 0; within 0.1 % the target is applied flat.
    group->muted = true;
    group->rampStart[BGroup::kRampVolume] = 0.0f;
    render();
    EXPECT_EQ(out[0][0], 0.0f);
    group->muted = false;
    group->volume = 0.5f;
    group->rampStart[BGroup::kRampVolume] = 0.5f * 1.0005f;
    group->rampEnd[BGroup::kRampVolume] = -1.0f;
    render();
    EXPECT_FLOAT_EQ(out[0][0], 0.5f);
    EXPECT_FLOAT_EQ(out[0][kFrames - 1], 0.5f);
    EXPECT_EQ(group->rampEnd[BGroup::kRampVolume], -1.0f);
}

TEST_F(VoiceRenderTest, TheVoiceGainRampsOnlyBeyondATenthOfAPercent)
{
    useExclusive(2);
    // 0.05 % off: the target, flat, and the stored gain stays.
    voice.smoothedGain = 0.5f;
    voice.gain = 0.5f * 1.0005f;
    render();
    EXPECT_FLOAT_EQ(out[0][0], voice.gain);
    EXPECT_FLOAT_EQ(out[1][kFrames - 1], voice.gain);
    EXPECT_EQ(voice.smoothedGain, 0.5f);

    // 20 % off: the ramp from the stored gain, which keeps the last value.
    voice.gain = 0.6f;
    render();
    const std::vector<double> g = referenceRamp("0.5", "0.6", "1 / 1800", kFrames);
    ASSERT_EQ(g.size(), size_t(kFrames + 1));
    for (int32_t i = 0; i < kFrames; ++i) {
        ASSERT_NEAR(out[0][i], g[size_t(i)], 1e-6) << i;
        ASSERT_NEAR(out[1][i], g[size_t(i)], 1e-6) << i;
    }
    EXPECT_NEAR(voice.smoothedGain, g[kFrames], 1e-6);
}

// Without pan modulation or a group pan ramp: left × (1 - clamp(p, 0, 1)),
// right × clamp(p + 1, 0, 1), p = group pan + voice pan; unity without a
// group. A mono render feeds both channels.
TEST_F(VoiceRenderTest, TheBalanceLawOfTheStereoPath)
{
    struct Case {
        float groupPan, voicePan, left, right;
    };
    const Case cases[] = {{0.0f, -1.0f, 1.0f, 0.0f},  {-0.25f, -0.25f, 1.0f, 0.5f}, {0.0f, 0.0f, 1.0f, 1.0f},
                          {0.5f, -0.25f, 0.75f, 1.0f}, {0.5f, 0.5f, 0.0f, 1.0f},     {0.75f, 0.5f, 0.0f, 1.0f}};
    useExclusive(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.groupPan << " + " << c.voicePan);
        group->pan = c.groupPan;
        group->rampStart[BGroup::kRampPan] = c.groupPan;
        voice.pan = c.voicePan;
        render();
        EXPECT_FLOAT_EQ(out[0][3], c.left);
        EXPECT_FLOAT_EQ(out[1][3], c.right);
    }
    voice.group = nullptr;
    voice.pan = 0.5f;
    render();
    EXPECT_FLOAT_EQ(out[0][3], 1.0f);
    EXPECT_FLOAT_EQ(out[1][3], 1.0f);
}

TEST_F(VoiceRenderTest, TheGroupPanRampMovesThePanFramByFrame)
{
    useExclusive(2);
    group->pan = 0.6f;
    group->rampStart[BGroup::kRampPan] = 0.0f;
    voice.pan = 0.1f;
    render();
    const std::vector<double> p = referenceRamp("0.0", "0.6", "1 / 1800", kFrames);
    ASSERT_EQ(p.size(), size_t(kFrames + 1));
    for (int32_t i = 0; i < kFrames; ++i) {
        // The ramp value is the pan; the constant group pan counts as 0.
        const double pan = p[size_t(i)] + 0.1;
        ASSERT_NEAR(out[0][i], 1.0 - std::clamp(pan, 0.0, 1.0), 2e-6) << i;
        ASSERT_NEAR(out[1][i], std::clamp(pan + 1.0, 0.0, 1.0), 2e-6) << i;
    }
    EXPECT_NEAR(group->rampEnd[BGroup::kRampPan], p[kFrames], 2e-6);
    const auto& ramps = engine->threadPools[BBlockRenderState::kGroupPanRampList][0];
    ASSERT_NE(ramps.inUseHead(), nullptr);
    EXPECT_EQ(ramps.inUseHead()->group, group);
}

// The serial steps over 0 (-1 goes to 1), and a modulation buffer counts
// only under the serial of the voice being rendered.
TEST_F(VoiceRenderTest, TheVoiceSerialNeverTakesZeroAndStampsSelectModulation)
{
    useExclusive(2);
    BThreadClock& clock = engine->threadClocks[0];
    struct Case {
        uint32_t before, after;
    };
    for (const Case c : {Case{UINT32_MAX, 1u}, Case{1u, 2u}, Case{41u, 42u}}) {
        clock.renderSerial = c.before;
        render();
        EXPECT_EQ(clock.renderSerial, c.after);
    }

    BModBufferManager& pool = *engine->modBuffers.element(0);
    for (const bool current : {false, true}) {
        SCOPED_TRACE(current);
        const uint32_t stamp = current ? clock.renderSerial : clock.renderSerial - 1;
        BModOutputSlot* slot = claimModBuffer(pool, modDestinationKey(2, 0), stamp, true);
        ASSERT_NE(slot, nullptr);
        std::fill_n(slot->buffer, kControlBufferFrames, 0.25f);
        pool.nextBuffer = 0;
        render();
        EXPECT_FLOAT_EQ(out[0][10], current ? 0.25f : 1.0f);
    }
}

TEST_F(VoiceRenderTest, AMultiTargetVoiceRendersOnlyIntoItsEntry)
{
    for (int32_t c = 0; c < 2; ++c)
        pointers[c] = out[c].data();
    int32_t addresses[2] = {5, 0};
    int32_t groups[2] = {0, 0};
    float* const* buffers[2] = {pointers, pointers};
    int32_t channels[2] = {2, 2};
    BBlockRenderState& block = engine->blockRender;
    block.multiTargetAddresses = addresses;
    block.multiTargetGroups = groups;
    block.multiTargetBuffers = buffers;
    block.multiTargetChannels = channels;
    block.multiTargetCount = 1;
    render();
    EXPECT_TRUE(done());
    EXPECT_EQ(gSource.calls, 0);
    EXPECT_EQ(voice.age, 0);
    EXPECT_EQ(out[0][0], kSentinel);

    // The entry that matches takes the voice, adding to what it holds.
    block.multiTargetCount = 2;
    std::atomic_ref<uint8_t>(voice.done).store(0);
    render();
    EXPECT_TRUE(done());
    EXPECT_EQ(voice.outputChannels, 2);
    EXPECT_FLOAT_EQ(out[0][0], kSentinel + 1.0f);
    EXPECT_EQ(voice.age, 1);
}

// Strips decide the first writer by the thread's mark, buses and the main
// output by their buffer set's block stamp; the second voice adds.
TEST_F(VoiceRenderTest, TheFirstVoiceIntoAStripOrBusOverwritesAndTheNextAdds)
{
    BBank& rack = engine->rack();
    for (int32_t s = 0; s < BOutputConfiguration::kStrips; ++s)
        rack.outputs.strips[s].numChannels = s == 0 ? 2 : 0;
    for (const int32_t target : {0, 1024 + 3, -1}) {
        SCOPED_TRACE(target);
        voice.outputIndex = target;
        float* channels[2] = {};
        BMultiChannelProcessBuffer* set = nullptr;
        if (target == 0) {
            ASSERT_EQ(rack.stripThreadBuffers(0, 0, channels), 2);
        } else {
            set = target < 0 ? program->insertBus.buffers.element(0) : program->buses[3].buffers.element(0);
            channels[0] = set->channel(0);
            channels[1] = set->channel(1);
            ASSERT_NE(channels[1], nullptr);
            set->framesWritten = 0;
        }
        std::fill_n(channels[0], kFrames, kSentinel);
        rack.slot(0)->activity.store(0);
        render();
        EXPECT_FLOAT_EQ(channels[0][0], 1.0f);
        render();
        EXPECT_FLOAT_EQ(channels[0][kFrames - 1], 2.0f);
        EXPECT_EQ(voice.outputChannels, 2);
        EXPECT_EQ(rack.slot(0)->activity.load(), 1);
        if (set)
            EXPECT_EQ(set->framesWritten, kFrames);
        else
            EXPECT_TRUE(rack.outputStripMarked(0, 0));
    }
}

// The main output's buffer set gives the voice its channels up to the
// program's count, as the set's channel() answers them: none past the set's
// own count, none without frames or storage.
TEST_F(VoiceRenderTest, TheMainOutputGivesTheChannelsItsBufferSetHas)
{
    struct Case {
        const char* name;
        int32_t programChannels;
        int32_t setChannels; // -1: as it is
        bool frames;
        bool storage;
        int32_t expected;
    };
    const Case cases[] = {
        {"as made", 2, -1, true, true, 2},
        {"the program wants fewer", 1, -1, true, true, 1},
        {"the set has fewer", 2, 1, true, true, 1},
        {"the set has none", 2, 0, true, true, 0},
        {"a negative count", 2, -5, true, true, 0},
        {"no frames", 2, -1, false, true, 0},
        {"no storage", 2, -1, true, false, 0},
    };
    voice.outputIndex = -1;
    BMultiChannelProcessBuffer& set = *program->insertBus.buffers.element(0);
    const struct {
        float* data;
        int32_t frames, channels;
    } kept = {set.data, set.frames, set.channels};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program->channelCount = c.programChannels;
        set.channels = c.setChannels == -1 ? kept.channels : c.setChannels == -5 ? -1 : c.setChannels;
        set.frames = c.frames ? kept.frames : 0;
        set.data = c.storage ? kept.data : nullptr;
        set.framesWritten = 0;
        BVoiceDestinations to;
        uint8_t first = 1;
        ASSERT_TRUE(ChooseVoiceDestinations(*engine, voice, 0, kFrames, first, to));
        ASSERT_EQ(to.count, c.expected);
        EXPECT_EQ(voice.outputChannels, c.expected);
        for (int32_t k = 0; k < to.count; ++k)
            EXPECT_EQ(to.channels[k], set.channel(k)) << "channel " << k;
        EXPECT_TRUE(to.firstWriter);
        EXPECT_EQ(set.framesWritten, kFrames);
    }
    set.channels = kept.channels;
    set.frames = kept.frames;
    set.data = kept.data;
    program->channelCount = 2;
}

TEST_F(VoiceRenderTest, AFinishedVoiceRendersSilenceOnceAndIsFreedNextBlock)
{
    useExclusive(2);
    voice.fadeState = BVoice::kFadeFinished;
    render();
    EXPECT_EQ(gSource.calls, 0);
    EXPECT_EQ(voice.rendered, 0);
    EXPECT_EQ(voice.freeAtNextBlock, 1);
    EXPECT_EQ(out[0][0], 0.0f);
    EXPECT_EQ(out[1][kFrames - 1], 0.0f);
}

TEST_F(VoiceRenderTest, APlaybackThatEndsIsCountedAndFreedNextBlock)
{
    useExclusive(2);
    gSource.playing = false;
    render();
    EXPECT_EQ(voice.rendered, 1);
    EXPECT_EQ(voice.freeAtNextBlock, 1);
    EXPECT_EQ(engine->voiceRender.voicesEnded, 1);
    EXPECT_EQ(engine->voiceRender.voicesEndedFlag, 1);
    EXPECT_FLOAT_EQ(out[0][0], 1.0f); // what it rendered still sounds
}

// A voice whose amplitude envelope (volume target) has stopped is finished;
// while the envelope runs it plays on.
TEST_F(VoiceRenderTest, TheAmplitudeEnvelopeEndsTheVoice)
{
    useExclusive(2);
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running);
        BEnvelopeAHDSRWithTargets<1> envelope;
        envelope.setSampleRate(1500.0f);
        envelope.setParameters(0.0f, 1.0f, 1000.0f, 100.0f, 1.0f, 100.0f);
        envelope.targets[0].destination = 2;
        modtest::giveProgram(envelope.targets[0], [](ModProgram& p) {
            p.setBlock(p.makeAssign(ModProgram::kOut, p.makeRegisterRead(ModProgram::kSignal)), 'm');
        });
        envelope.start(0);
        if (!running) {
            BEnvelopePosition end;
            end.stage = BEnvelopeAHDSR::kEnd;
            envelope.seek(end);
        }
        voice.modulatorCopies[0] = &envelope;
        voice.modulatorPositions[0] = 0;
        voice.modulatorCopyCount = 1;
        group->modulationOrder[0] = 0;
        voice.fadeState = BVoice::kFadeNone;
        voice.freeAtNextBlock = 0;
        render();
        EXPECT_EQ(voice.hasAmplitudeEnvelope, 1);
        EXPECT_EQ(voice.envelopeRunning, running ? 1 : 0);
        EXPECT_EQ(voice.fadeState, running ? BVoice::kFadeNone : BVoice::kFadeFinished);
        EXPECT_EQ(voice.freeAtNextBlock, running ? 0 : 1);
        voice.modulatorCopyCount = 0;
        voice.modulatorCopies[0] = nullptr;
    }
}

TEST_F(VoiceRenderTest, TheWatchedPositionIsTheSmallestOfTheWatchedVoices)
{
    useExclusive(2);
    samplePool().displaySample.store(sample);
    for (const int32_t frame : {900, 300, 600}) {
        place(frame, 0.5f, 1);
        render();
    }
    EXPECT_EQ(engine->blockRender.watchedPosition, 300);
    place(47990, 0.5f, -1); // reverse: counted from the end
    render();
    EXPECT_EQ(engine->blockRender.watchedPosition, 9);
    samplePool().displaySample.store(nullptr);

    // Without a watched sample, the editor's selected zone of its instrument.
    place(1234, 0.0f, 1);
    struct Case {
        int32_t focused, selectedZone, expected;
    };
    for (const Case c : {Case{-1, 0, -1}, Case{0, 3, -1}, Case{0, 0, 1234}}) {
        engine->rack().editorAddress.store(c.focused);
        program->editor.masterZoneIdx = c.selectedZone;
        engine->blockRender.watchedPosition = -1;
        render();
        EXPECT_EQ(engine->blockRender.watchedPosition, c.expected);
    }
    engine->rack().editorAddress.store(-1);
}

// The ramp tolerance answers as the quotient of the two magnitudes (each
// plus 1e-12) held to 0.999 .. 1.001, for every pair: ratios swept finely
// across both bounds (where the difference alone cannot decide), far apart,
// equal, of either sign, around the -1e-12 that the offset cancels, zeros,
// infinities and values that are not numbers, and a spread of magnitudes.
TEST(VoiceRenderMath, TheRampToleranceIsTheBoundedQuotientsTest)
{
    const auto quotientTest = [](float a, float b) {
        const double ratio = std::fabs(double(a) + 1e-12) / std::fabs(double(b) + 1e-12);
        return ratio <= 1.001 && ratio >= 0.999;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> bases = {1.0f, 0.37f, 2.5e-3f, 3e5f, -0.8f, 1e-30f, 0.0f, -0.0f, -1e-12f, 1e-12f, 7e-13f};
    std::vector<std::pair<float, float>> pairs;
    for (const float b : bases) {
        for (int32_t k = -2200; k <= 2200; ++k) {
            const float a = b * (1.0f + float(k) * 5e-7f);
            pairs.emplace_back(a, b);
            pairs.emplace_back(std::nextafter(a, inf), b);
            pairs.emplace_back(std::nextafter(a, -inf), b);
        }
        for (const float a : {b, -b, 2.0f * b, 0.5f * b, 0.0f, -0.0f, inf, -inf, nan, -1e-12f, 1e-12f})
            pairs.emplace_back(a, b);
    }
    uint32_t seed = 12345u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int32_t i = 0; i < 20000; ++i) {
        const float b = std::ldexp(float(next() % 1000u) / 999.0f + 0.5f, int32_t(next() % 80u) - 60);
        const float a = b * (1.0f + (float(next() % 4001u) - 2000.0f) * 1e-6f);
        pairs.emplace_back((next() & 1u) ? a : -a, b);
    }
    int32_t within = 0;
    for (const auto& [a, b] : pairs) {
        ASSERT_EQ(WithinRampTolerance(a, b), quotientTest(a, b)) << std::hexfloat << a << " " << b;
        ASSERT_EQ(WithinRampTolerance(b, a), quotientTest(b, a)) << std::hexfloat << b << " " << a;
        within += quotientTest(a, b) ? 1 : 0;
    }
    // Both answers well represented.
    EXPECT_GT(within, 10000);
    EXPECT_LT(within, int32_t(pairs.size()) - 10000);
}

TEST(VoiceRenderMath, TheFastPowerOfTwoIsWithinThreeTenthsOfAPercent)
{
    double worst = 0.0;
    for (int32_t k = -640; k <= 640; ++k) {
        const float x = float(k) / 64.0f;
        worst = std::max(worst, std::fabs(double(FastPow2(x)) / std::exp2(double(x)) - 1.0));
    }
    EXPECT_LT(worst, 0.003);
    // Held to -126 .. 127: finite, positive, no overflow of the pattern.
    EXPECT_NEAR(FastPow2(1e9f) / std::exp2(127.0f), 1.0f, 0.003f);
    EXPECT_NEAR(FastPow2(-1e9f) / std::exp2(-126.0f), 1.0f, 0.003f);
    EXPECT_GT(FastPow2(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_TRUE(std::isfinite(FastPow2(std::numeric_limits<float>::infinity())));
}

TEST(VoiceRenderMath, PitchRatiosAreTwoToTheOctavesToFloatPrecision)
{
    // The held ends and a non-number, then ±12 octaves in an odd-length
    // buffer (its last frame takes the padded form).
    std::vector<float> octaves = {1e9f, -1e9f, std::numeric_limits<float>::quiet_NaN()};
    for (int32_t k = -1200; k <= 1200; ++k)
        octaves.push_back(float(k) / 100.0f + 0.003f);
    octaves.push_back(0.25f);
    ASSERT_EQ(octaves.size() % 4, 1u);
    std::vector<float> ratios = octaves;
    ConvertPitchBuffer(ratios.data(), int32_t(ratios.size()));
    EXPECT_NEAR(ratios[0] / std::exp2(126.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(ratios[1] / std::exp2(-126.0f), 1.0f, 1e-6f);
    EXPECT_GT(ratios[2], 0.0f);
    for (size_t i = 3; i < octaves.size(); ++i)
        ASSERT_NEAR(double(ratios[i]) / std::exp2(double(octaves[i])), 1.0, 3e-7) << octaves[i];
}

// The one-pass pitch and gain ramps (and the gain ramp fused with the mix)
// give the two-pass forms' ratios, products, sums and ramp bit for bit: whole steps, a part step, a tail of fewer than four
// (or eight) frames, one frame, with the ramp taken from the last block and
// fresh; on the four-wide route and, where the processor has AVX2, the
// eight-wide one.
TEST(VoiceRenderMath, OnePassRampsEqualTheRampThenItsUse)
{
    float steps[16];
    for (int32_t s = 0; s < 16; ++s)
        steps[s] = 0.37f * float((s * 7) % 5) - 0.61f + 0.013f * float(s);
    const bool wideBefore = wideVectorPathsEnabled();
    for (const bool wide : {false, true})
    for (const int32_t frames : {1, 3, 4, 7, 12, 31, 32, 37, 66, 512})
        for (const bool valid : {false, true}) {
            setWideVectorPathsEnabled(wide);
            SCOPED_TRACE(std::to_string(frames) + (valid ? " after a block" : " fresh") + (wide ? " wide" : ""));
            BVoice::Ramp twoPass{};
            twoPass.valid = valid ? 1 : 0;
            twoPass.end = 0.9f;
            BVoice::Ramp onePass = twoPass;
            std::vector<float> expected(size_t(frames), -1.0f);
            std::vector<float> ratios(size_t(frames) + 4, -1.0f);
            InterpolateModulation(steps, frames, twoPass, expected.data());
            ConvertPitchBuffer(expected.data(), frames);
            InterpolatePitchRatios(steps, frames, onePass, ratios.data());
            for (int32_t i = 0; i < frames; ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(ratios[size_t(i)]), std::bit_cast<uint32_t>(expected[size_t(i)])) << i;
            EXPECT_EQ(ratios[size_t(frames)], -1.0f); // nothing written past the frames
            EXPECT_EQ(onePass.start, twoPass.start);
            EXPECT_EQ(onePass.end, twoPass.end);
            EXPECT_EQ(onePass.valid, 1);

            // Gains into two channels.
            BVoice::Ramp gainRamp = twoPass;
            gainRamp.valid = valid ? 1 : 0;
            gainRamp.end = 0.9f;
            BVoice::Ramp fusedRamp = gainRamp;
            std::vector<float> gains(static_cast<size_t>(frames));
            InterpolateModulation(steps, frames, gainRamp, gains.data());
            std::vector<float> audio[2], fused[2];
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < frames + 4; ++i)
                    fused[c].push_back(0.25f + 0.1f * float((i * (c + 3)) % 7) - 0.3f * float(c));
                audio[c] = fused[c];
                for (int32_t i = 0; i < frames; ++i)
                    audio[c][size_t(i)] *= gains[size_t(i)];
            }
            float* channels[2] = {fused[0].data(), fused[1].data()};
            MultiplyByModulationRamp(steps, frames, fusedRamp, channels, 2);
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 0; i < frames + 4; ++i)
                    ASSERT_EQ(std::bit_cast<uint32_t>(fused[c][size_t(i)]), std::bit_cast<uint32_t>(audio[c][size_t(i)]))
                        << c << " " << i;
            EXPECT_EQ(fusedRamp.start, gainRamp.start);
            EXPECT_EQ(fusedRamp.end, gainRamp.end);

            // Gains and the mix in one pass, each side written over or
            // added to (the mono case reads one source for both), with and
            // without constant gains after the ramp: each pair of counts
            // the mix has a form of its own for, and others (one side
            // without any, more than two, the most a side holds); the
            // sides' lists apart, or beginning with the same one or two
            // factors (a mono voice's gains before its pan sides); the
            // buffers on a 64-byte line, as the engine's are (where the
            // processor has AVX-512F the whole steps take sixteen lanes),
            // and 16 bytes past one.
            const float apart[2][kMixFactors] = {{0.7f, 0.31f, 1.9f, 0.83f}, {0.45f, 1.37f, 0.6f, 0.29f}};
            const float sharedOne[2][kMixFactors] = {{0.7f, 0.31f, 1.9f, 0.83f}, {0.7f, 1.37f, 0.6f, 0.29f}};
            const float sharedTwo[2][kMixFactors] = {{0.7f, 0.31f, 1.9f, 0.83f}, {0.7f, 0.31f, 0.6f, 0.29f}};
            const std::pair<int32_t, int32_t> countPairs[] = {{0, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2},
                                                              {0, 2}, {3, 1}, {4, 4}};
            for (const int32_t shift : {0, 4})
            for (const auto* factors : {apart, sharedOne, sharedTwo})
            for (const auto& [leftCount, rightCount] : countPairs)
            for (const bool mono : {false, true})
            for (const auto& [copyLeft, copyRight] :
                 {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}, std::pair{false, false}}) {
                const int32_t factorCounts[2] = {leftCount, rightCount};
                const bool factored = leftCount > 0 || rightCount > 0;
                SCOPED_TRACE(std::string(mono ? "mono" : "stereo") + (copyLeft ? " copy" : " add")
                             + (copyRight ? " copy" : " add") + " factors " + std::to_string(leftCount) + " "
                             + std::to_string(rightCount) + " shared "
                             + std::to_string(factors == apart ? 0 : factors == sharedOne ? 1 : 2)
                             + " shift " + std::to_string(shift));
                BVoice::Ramp mixRamp = gainRamp;
                mixRamp.valid = valid ? 1 : 0;
                mixRamp.end = 0.9f;
                std::vector<float> source[2], want[2], got[2];
                for (int32_t c = 0; c < 2; ++c) {
                    for (int32_t i = 0; i < frames + 4; ++i) {
                        source[c].push_back(0.5f - 0.07f * float((i * (c + 5)) % 11));
                        got[c].push_back(-0.2f + 0.03f * float((i * (c + 2)) % 13));
                    }
                }
                if (mono)
                    source[1] = source[0];
                for (int32_t c = 0; c < 2; ++c) {
                    want[c] = got[c];
                    for (int32_t i = 0; i < frames; ++i) {
                        float product = source[c][size_t(i)] * gains[size_t(i)];
                        for (int32_t k = 0; factored && k < factorCounts[c]; ++k)
                            product *= factors[c][k];
                        want[c][size_t(i)] = (c == 0 ? copyLeft : copyRight) ? product : want[c][size_t(i)] + product;
                    }
                }
                // Rows of 576 floats: each starts on a 64-byte line.
                alignas(64) float arena[4][576];
                float* placed[4];
                for (int32_t r = 0; r < 4; ++r) {
                    placed[r] = arena[r] + shift;
                    const std::vector<float>& from = r < 2 ? source[r] : got[r - 2];
                    std::copy(from.begin(), from.end(), placed[r]);
                }
                const float* sources[2] = {placed[0], mono ? placed[0] : placed[1]};
                float* destinations[2] = {placed[2], placed[3]};
                const bool copy[2] = {copyLeft, copyRight};
                MixWithModulationRamp(steps, frames, mixRamp, sources, destinations, copy, 2,
                                      factored ? factors : nullptr, factorCounts);
                for (int32_t c = 0; c < 2; ++c)
                    for (int32_t i = 0; i < frames + 4; ++i)
                        ASSERT_EQ(std::bit_cast<uint32_t>(destinations[c][i]),
                                  std::bit_cast<uint32_t>(want[c][size_t(i)]))
                            << "mix " << c << " " << i;
                EXPECT_EQ(mixRamp.start, gainRamp.start);
                EXPECT_EQ(mixRamp.end, gainRamp.end);
            }
        }
    setWideVectorPathsEnabled(wideBefore);
}

// The steady pitch ratio is the one frame of a fresh one-pass ramp, bit for
// bit, on both routes: ordinary octaves, ±0, the clamps at ±126, infinities
// and a non-number (the ramp's slope turns an infinity into one).
TEST(VoiceRenderMath, TheSteadyPitchRatioIsTheOneFrameRampsRatio)
{
    const float cases[] = {0.0f, -0.0f, 0.25f, -1.5f, 3.999f, 1e-30f, 125.9f, 130.0f, -140.0f,
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    const bool wideBefore = wideVectorPathsEnabled();
    for (const bool wide : {false, true})
        for (const float octaves : cases) {
            setWideVectorPathsEnabled(wide);
            SCOPED_TRACE(testing::Message() << octaves << (wide ? " wide" : ""));
            BVoice::Ramp fresh{};
            float ratio = -1.0f;
            InterpolatePitchRatios(&octaves, 1, fresh, &ratio);
            EXPECT_EQ(std::bit_cast<uint32_t>(SteadyPitchRatio(octaves)), std::bit_cast<uint32_t>(ratio));
        }
    setWideVectorPathsEnabled(wideBefore);
}

// The pan ramp applied as balance gains in one pass gives the products of
// the ramp buffer followed by ApplyBalanceGain on each side, bit for bit:
// pans that clamp on either side, a step that is not a number, part steps
// and short tails, the ramp from the last block and fresh, with the vector
// paths on and off.
TEST(VoiceRenderMath, OnePassBalanceEqualsThePanRampThenBothGains)
{
    float steps[16];
    for (int32_t s = 0; s < 16; ++s)
        steps[s] = 0.45f * float((s * 5) % 7) - 1.3f + 0.021f * float(s);
    steps[9] = std::numeric_limits<float>::quiet_NaN();
    const bool vectorBefore = vectorPathsEnabled();
    for (const bool vector : {false, true})
    for (const float pan : {0.0f, -0.35f, 0.8f})
    for (const int32_t frames : {1, 3, 7, 32, 37, 290, 512})
        for (const bool valid : {false, true}) {
            setVectorPathsEnabled(vector);
            SCOPED_TRACE(std::to_string(frames) + " pan " + std::to_string(pan) + (valid ? " after a block" : " fresh")
                         + (vector ? " vector" : " portable"));
            BVoice::Ramp twoPass{};
            twoPass.valid = valid ? 1 : 0;
            twoPass.end = -0.2f;
            BVoice::Ramp onePass = twoPass;
            std::vector<float> ramp(static_cast<size_t>(frames));
            InterpolateModulation(steps, frames, twoPass, ramp.data());
            std::vector<float> expected[2], fused[2];
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < frames + 4; ++i)
                    fused[c].push_back(0.3f + 0.11f * float((i * (c + 2)) % 9) - 0.4f * float(c));
                expected[c] = fused[c];
                ApplyBalanceGain(expected[c].data(), ramp.data(), pan, c, frames);
            }
            ApplyModulatedBalance(steps, frames, onePass, pan, fused[0].data(), fused[1].data());
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 0; i < frames + 4; ++i)
                    ASSERT_EQ(std::bit_cast<uint32_t>(fused[c][size_t(i)]),
                              std::bit_cast<uint32_t>(expected[c][size_t(i)]))
                        << c << " " << i;
            EXPECT_EQ(std::bit_cast<uint32_t>(onePass.start), std::bit_cast<uint32_t>(twoPass.start));
            EXPECT_EQ(std::bit_cast<uint32_t>(onePass.end), std::bit_cast<uint32_t>(twoPass.end));
            EXPECT_EQ(onePass.valid, 1);
        }
    setVectorPathsEnabled(vectorBefore);
}

// A constant pitch modulation gives the thread one factor (2^x by the fast
// form); a moving one a per-frame ratio buffer.
TEST_F(VoiceRenderTest, PitchModulationReachesTheReadersAsAFactorOrABuffer)
{
    useExclusive(2);
    BModBufferManager& pool = *engine->modBuffers.element(0);
    BVoiceRenderThread& thread = engine->voiceRender.threads[0];
    for (const bool constant : {true, false}) {
        SCOPED_TRACE(constant);
        // Twice, so that the constant case finds its ramp valid and equal.
        for (int32_t block = 0; block < 2; ++block) {
            BModOutputSlot* slot =
                claimModBuffer(pool, modDestinationKey(6, 0), engine->threadClocks[0].renderSerial, constant);
            ASSERT_NE(slot, nullptr);
            for (int32_t s = 0; s < kControlBufferFrames; ++s)
                slot->buffer[s] = constant ? 0.5f : float(s) / 32.0f;
            pool.nextBuffer = 0;
            render();
        }
        EXPECT_EQ(thread.context.constantPitchValid, constant ? 1 : 0);
        EXPECT_EQ(thread.context.pitchPerFrameValid, constant ? 0 : 1);
        if (constant) {
            EXPECT_NEAR(thread.context.constantPitch, std::sqrt(2.0f), 0.003f);
        } else {
            // Frame 63 reaches the second step's value, 1/32 octave.
            EXPECT_NEAR(thread.pitch[63], std::exp2(1.0f / 32.0f), 1e-6f);
        }
    }
}

// A pitch buffer not marked constant whose steps hold one value (from the
// block before too) gives the readers that value's ratio as a constant
// factor, the same bits as each frame's ratio would be; a step that moves
// in the next block brings the per-frame buffer back.
TEST_F(VoiceRenderTest, AFlatPitchBufferReachesTheReadersAsTheFramesRatio)
{
    useExclusive(2);
    BModBufferManager& pool = *engine->modBuffers.element(0);
    BVoiceRenderThread& thread = engine->voiceRender.threads[0];
    float expected = 0.0f;
    BVoice::Ramp fresh{};
    const float octaves[1] = {0.3f};
    InterpolatePitchRatios(octaves, 1, fresh, &expected);
    for (int32_t block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        BModOutputSlot* slot =
            claimModBuffer(pool, modDestinationKey(6, 0), engine->threadClocks[0].renderSerial, false);
        ASSERT_NE(slot, nullptr);
        for (int32_t s = 0; s < kControlBufferFrames; ++s)
            slot->buffer[s] = block < 2 || s < 5 ? 0.3f : 0.5f;
        pool.nextBuffer = 0;
        render();
        if (block < 2) {
            EXPECT_EQ(thread.context.constantPitchValid, 1);
            EXPECT_EQ(thread.context.pitchPerFrameValid, 0);
            EXPECT_EQ(std::bit_cast<uint32_t>(thread.context.constantPitch), std::bit_cast<uint32_t>(expected));
            EXPECT_NEAR(thread.context.constantPitch, std::exp2(0.3f), 1e-6f);
        } else {
            EXPECT_EQ(thread.context.constantPitchValid, 0);
            EXPECT_EQ(thread.context.pitchPerFrameValid, 1);
            EXPECT_EQ(std::bit_cast<uint32_t>(thread.pitch[0]), std::bit_cast<uint32_t>(expected));
            EXPECT_NEAR(thread.pitch[191], std::exp2(0.5f), 1e-6f);
        }
    }
    // One step that moves, at each of a 512-frame block's sixteen places
    // after the first, each time after a flat block: the per-frame buffer.
    // The first flat block only ends the ramp the blocks above left.
    const auto renderSteps = [&](int32_t moved) {
        BModOutputSlot* slot =
            claimModBuffer(pool, modDestinationKey(6, 0), engine->threadClocks[0].renderSerial, false);
        ASSERT_NE(slot, nullptr);
        for (int32_t s = 0; s < kControlBufferFrames; ++s)
            slot->buffer[s] = s == moved ? 0.5f : 0.3f;
        pool.nextBuffer = 0;
        render(true, 512);
    };
    renderSteps(-1);
    for (int32_t moved = 1; moved < 16; ++moved) {
        renderSteps(-1);
        EXPECT_EQ(thread.context.constantPitchValid, 1) << moved;
        renderSteps(moved);
        EXPECT_EQ(thread.context.constantPitchValid, 0) << moved;
        EXPECT_EQ(thread.context.pitchPerFrameValid, 1) << moved;
    }
}

// A voice keeps the ratio of a pitch that stands still from block to block;
// whatever path the pitch takes in between (a move, a constant buffer that
// only drifts), the next still block plays its own value's ratio.
TEST_F(VoiceRenderTest, AHeldPitchPlaysItsOwnRatioAfterEveryOtherPitchPath)
{
    useExclusive(2);
    BModBufferManager& pool = *engine->modBuffers.element(0);
    BVoiceRenderThread& thread = engine->voiceRender.threads[0];
    struct Block {
        float value;
        bool constant;
        bool moves; // the first five steps hold the value before
    };
    struct Case {
        const char* name;
        std::vector<Block> blocks;
    };
    const Case cases[] = {
        {"a move between two held values",
         {{0.3f, false, false}, {0.3f, false, false}, {0.5f, false, true}, {0.5f, false, false},
          {0.5f, false, false}}},
        {"a constant buffer's drift below its ramp tolerance",
         {{0.3f, false, false}, {0.3f, false, false}, {0.3005f, true, false}, {0.3005f, false, false}}},
        {"back to the first value after a move",
         {{0.3f, false, false}, {-0.25f, false, true}, {-0.25f, false, false}, {0.3f, false, true},
          {0.3f, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        voice.pitchRamp = {};
        voice.steadyPitchKept = 0;
        float before = c.blocks[0].value;
        for (size_t k = 0; k < c.blocks.size(); ++k) {
            SCOPED_TRACE(k);
            const Block& block = c.blocks[k];
            BModOutputSlot* slot =
                claimModBuffer(pool, modDestinationKey(6, 0), engine->threadClocks[0].renderSerial, block.constant);
            ASSERT_NE(slot, nullptr);
            for (int32_t s = 0; s < kControlBufferFrames; ++s)
                slot->buffer[s] = block.moves && s < 5 ? before : block.value;
            pool.nextBuffer = 0;
            render();
            const bool still = !block.constant && !block.moves && (k == 0 || c.blocks[k - 1].value == block.value);
            if (still) {
                ASSERT_EQ(thread.context.constantPitchValid, 1);
                EXPECT_EQ(std::bit_cast<uint32_t>(thread.context.constantPitch),
                          std::bit_cast<uint32_t>(SteadyPitchRatio(block.value)));
            } else {
                EXPECT_TRUE(block.constant ? thread.context.constantPitchValid == 1
                                           : thread.context.pitchPerFrameValid == 1);
            }
            before = block.value;
        }
    }
}

// A voice with an LFO, an envelope and insert effects before and after the
// amplifier, rendered into a strip and a bus: no heap allocation.
TEST_F(VoiceRenderTest, RenderingAVoiceWithModulatorsAndInsertsAllocatesNothing)
{
    BBank& rack = engine->rack();
    for (int32_t s = 0; s < BOutputConfiguration::kStrips; ++s)
        rack.outputs.strips[s].numChannels = s == 0 ? 2 : 0;
    BEnvelopeAHDSRWithTargets<2> envelope;
    envelope.setSampleRate(1500.0f);
    envelope.setParameters(0.0f, 5.0f, 10.0f, 100.0f, 0.7f, 100.0f);
    envelope.targets[0].destination = 2;
    envelope.targets[1].destination = 6;
    for (auto& target : envelope.targets)
        modtest::giveProgram(target, [](ModProgram& p) {
            p.setBlock(p.makeAssign(ModProgram::kOut, p.makeRegisterRead(ModProgram::kSignal)), 'm');
        });
    envelope.start(0);
    voice.modulatorCopies[0] = &envelope;
    voice.modulatorPositions[0] = 0;
    voice.modulatorCopyCount = 1;
    group->modulationOrder[0] = 0;
    chaintest::EffectPair pre(chaintest::kGainClass), post(chaintest::kGainClass);
    voice.effectCopies[0] = pre.makeCopy();
    voice.effectCopies[7] = post.makeCopy();
    group->volume = 0.8f;
    group->pan = 0.3f;
    voice.gain = 0.7f;
    for (const int32_t target : {0, 1024}) {
        voice.outputIndex = target;
        render(); // warm-up
        zt::CountAllocations allocations;
        for (int32_t block = 0; block < 4; ++block)
            render();
        EXPECT_EQ(allocations.count(), 0) << target;
    }
    EXPECT_GT(pre.copy->processed, 0);
    EXPECT_GT(post.copy->processed, 0);
}

// A moving volume ramp is multiplied in by the mix when every later stage
// leaves the buffers as they are, and before the first stage that does not.
// Each such stage here scales by a constant: its output must be the mixed
// output times that factor, rounded once more, bit for bit (the factors are
// not powers of two, so a stage run before the volume would round
// differently); a mix that adds to a destination must give the destination
// plus the written-over output.
// Mono and stereo sources; the mixed pass allocates nothing.
TEST_F(VoiceRenderTest, AMovingVolumeRampGivesTheSameSamplesBeforeEveryLaterStage)
{
    useExclusive(2);
    struct Stage {
        const char* name;
        float left, right; // the factor the stage applies to each side
        std::function<void()> set;
    };
    const std::vector<Stage> stages = {
        {"the group volume", 0.7f, 0.7f, [this] { group->volume = group->rampStart[BGroup::kRampVolume] = 0.7f; }},
        {"the voice gain", 0.6f, 0.6f, [this] { voice.gain = voice.smoothedGain = 0.6f; }},
        {"the pan", 1.0f - 0.3f, 1.0f, [this] { group->pan = group->rampStart[BGroup::kRampPan] = 0.3f; }},
        {"the fade level", 0.55f, 0.55f, [this] { voice.fadeLevel = 0.55f; }},
        {"a routing gain", 0.25f, 0.25f, [this] { services.diagonal = 3; }},
        {"a swap of the channels", 1.0f, 1.0f, [this] { group->swapChannels = true; }},
    };
    const auto renderWith = [&](const Stage* stage, int32_t channels, bool firstWriter) {
        BEnvelopeAHDSRWithTargets<1> envelope;
        envelope.setSampleRate(1500.0f);
        envelope.setParameters(0.0f, 300.0f, 10.0f, 100.0f, 1.0f, 100.0f); // a long attack: the level moves
        envelope.targets[0].destination = 2;
        modtest::giveProgram(envelope.targets[0], [](ModProgram& p) {
            p.setBlock(p.makeAssign(ModProgram::kOut, p.makeRegisterRead(ModProgram::kSignal)), 'm');
        });
        envelope.start(0);
        voice.modulatorCopies[0] = &envelope;
        voice.modulatorPositions[0] = 0;
        voice.modulatorCopyCount = 1;
        group->modulationOrder[0] = 0;
        voice.volumeRamp = BVoice::Ramp{};
        voice.gain = voice.smoothedGain = 1.0f;
        voice.fadeLevel = 1.0f;
        voice.fadeState = BVoice::kFadeNone;
        group->volume = group->rampStart[BGroup::kRampVolume] = 1.0f;
        group->pan = group->rampStart[BGroup::kRampPan] = 0.0f;
        group->swapChannels = false;
        services.diagonal = 4;
        sample->playback.channelCount = channels;
        if (stage)
            stage->set();
        for (auto& channel : out)
            channel.fill(kSentinel);
        std::array<std::array<float, kBlockFrames>, 2> blocks[2];
        for (int32_t block = 0; block < 2; ++block) {
            if (!firstWriter)
                for (auto& channel : out)
                    channel.fill(kSentinel);
            {
                zt::CountAllocations allocations;
                render(firstWriter);
                if (!stage)
                    EXPECT_EQ(allocations.count(), 0);
            }
            blocks[block] = {out[0], out[1]};
        }
        voice.modulatorCopyCount = 0;
        voice.modulatorCopies[0] = nullptr;
        return std::array<std::array<std::array<float, kBlockFrames>, 2>, 2>{blocks[0], blocks[1]};
    };
    gSource.level = 0.3f;
    for (const int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels == 1 ? "mono" : "stereo");
        const auto mixed = renderWith(nullptr, channels, true);
        ASSERT_NE(mixed[0][0][kFrames - 1], mixed[0][0][0]) << "the level moves";
        const auto added = renderWith(nullptr, channels, false);
        for (int32_t block = 0; block < 2; ++block)
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 0; i < kFrames; ++i)
                    ASSERT_EQ(std::bit_cast<uint32_t>(added[block][c][i]),
                              std::bit_cast<uint32_t>(kSentinel + mixed[block][c][i]))
                        << "added, block " << block << " channel " << c << " frame " << i;
        for (const Stage& stage : stages) {
            SCOPED_TRACE(stage.name);
            const auto staged = renderWith(&stage, channels, true);
            const bool swapped = group->swapChannels && channels == 2;
            for (int32_t block = 0; block < 2; ++block)
                for (int32_t c = 0; c < 2; ++c)
                    for (int32_t i = 0; i < kFrames; ++i) {
                        const float want = mixed[block][swapped ? 1 - c : c][i] * (c == 0 ? stage.left : stage.right);
                        ASSERT_EQ(std::bit_cast<uint32_t>(staged[block][c][i]), std::bit_cast<uint32_t>(want))
                            << "block " << block << " channel " << c << " frame " << i;
                    }
        }

        // Every constant stage at once: the products in the stages' order
        // (group, voice, pan, fade), written over and added to.
        const Stage all{"every constant stage", 0.0f, 0.0f, [&] {
                            for (size_t k = 0; k < 4; ++k)
                                stages[k].set();
                        }};
        for (const bool firstWriter : {true, false}) {
            SCOPED_TRACE(firstWriter ? "every stage, written over" : "every stage, added");
            const auto staged = renderWith(&all, channels, firstWriter);
            for (int32_t block = 0; block < 2; ++block)
                for (int32_t c = 0; c < 2; ++c)
                    for (int32_t i = 0; i < kFrames; ++i) {
                        float want = mixed[block][c][i];
                        for (size_t k = 0; k < 4; ++k)
                            want *= c == 0 ? stages[k].left : stages[k].right;
                        if (!firstWriter)
                            want = kSentinel + want;
                        ASSERT_EQ(std::bit_cast<uint32_t>(staged[block][c][i]), std::bit_cast<uint32_t>(want))
                            << "block " << block << " channel " << c << " frame " << i;
                    }
        }

        // A group volume of -0: the constant gain keeps the sign on each
        // block's first frame only.
        const Stage negativeZero{"a group volume of -0", 0.0f, 0.0f,
                                 [this] { group->volume = group->rampStart[BGroup::kRampVolume] = -0.0f; }};
        const auto zeroed = renderWith(&negativeZero, channels, true);
        for (int32_t block = 0; block < 2; ++block)
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 0; i < kFrames; ++i) {
                    const float want = mixed[block][c][i] * (i == 0 ? -0.0f : 0.0f);
                    ASSERT_EQ(std::bit_cast<uint32_t>(zeroed[block][c][i]), std::bit_cast<uint32_t>(want))
                        << "-0, block " << block << " channel " << c << " frame " << i;
                }
    }
}

} // namespace

namespace {

// Voices of a test's own array, each reading its own tone.
BVoice* gToneVoices = nullptr;

bool tonePlayback(BEngine& engine, BRenderContext& context, BVoice& voice, const float*, const float*,
                  int32_t frames) noexcept
{
    const double k = double(&voice - gToneVoices) + 1.0;
    const int64_t at = voice.stream.position.frame;
    for (int32_t c = 0; c < voice.sample->playback.channelCount; ++c)
        for (int32_t i = 0; i < frames; ++i)
            engine.voiceBuffersA[context.threadIndex][c][i] =
                float(0.5 * std::sin(0.003 * k * double(at + i)) + 0.2 * std::sin(0.07 * double(at + i) / k));
    voice.stream.position.frame = at + frames;
    return true;
}

// One block of `count` voices through the work stack, in their order (the
// stack gives them back last pushed first); each must be done after it.
void drainVoices(BEngine& engine, BVoice* voices, int32_t count)
{
    for (int32_t v = count - 1; v >= 0; --v) {
        voices[v].done = 0;
        engine.blockRender.workStack.push(&voices[v]);
    }
    DrainVoiceWorkStack(engine, -1);
    for (int32_t v = 0; v < count; ++v)
        EXPECT_TRUE(std::atomic_ref<uint8_t>(voices[v].done).load()) << v;
}

} // namespace

// Voices drained from the work stack wait in the thread's lanes, mono ones
// whose chain ends in a two-pole filter with their recursions held back to
// run side by side: the mix into the caller's buffers (the first voice
// writes, later ones add, so the order of the voices counts) and the
// filters' states must be the bits of each voice rendered alone. A flush's
// recursions and two voices more than the lanes, low- and high-pass at
// their own cutoffs, one starting inside the block (other frames: its
// recursion runs alone) and three in four of the first lanes' worth stereo
// (they wait without a held recursion), so that the lanes fill before the
// recursions of a flush wait, then a flush's recursions (eight, or sixteen
// in one 512-bit vector) wait before the lanes fill, then the stack drains;
// over several blocks, and without an allocation.
TEST_F(VoiceRenderTest, HeldVoicesGiveTheBitsOfEachVoiceRenderedAlone)
{
    constexpr int32_t kVoices = kVoiceLanes + kSectionMaxJobLanes + 2, kLate = 3, kBlocks = 4;
    static_assert((kVoiceLanes + 3) / 4 < kSectionJobLanes, "the lanes fill first");
    static_assert(kSectionMaxJobLanes < kVoiceLanes, "then the recursions");
    const auto isStereo = [](int32_t v) { return v < kVoiceLanes && v % 4 != 0; };
    BSamplePoolItem* stereo = BSamplePoolItem::create(BPath("/nonexistent/voice_render_stereo.wav"));
    ASSERT_NE(stereo, nullptr);
    ASSERT_EQ(stereo->createAudio(2, 16, 44100.0, 48000), 0);
    std::vector<float> results[2];
    float states[2][kVoices][4] = {};
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form == 0 ? "alone" : "held");
        auto voices = std::make_unique<BVoice[]>(kVoices);
        gToneVoices = voices.get();
        BFilter2PoleLP lows[kVoices];
        BFilter2PoleHP highs[kVoices];
        BFilter2Pole* filters[kVoices];
        for (int32_t v = 0; v < kVoices; ++v) {
            BVoice& voice = voices[size_t(v)];
            voice.sample = isStereo(v) ? stereo : sample;
            voice.program = program;
            voice.group = group;
            voice.zone = zone;
            voice.address = 0;
            voice.groupIndex = 0;
            voice.outputIndex = -1;
            voice.gain = 0.5f + 0.02f * float(v);
            voice.stream.startOffset = v == kLate ? 77 : 0;
            filters[v] = v % 2 == 0 ? static_cast<BFilter2Pole*>(&lows[v]) : &highs[v];
            filtertest::setUp(*filters[v], 48000.0f, 0.25f + 0.02f * float(v), 0.03f * float(v),
                              isStereo(v) ? 2 : 1);
            voice.effectCopies[0] = filters[v];
        }
        engine->voiceRender.plainPlayback = &tonePlayback;
        engine->blockRender.renderVoice = form == 0 ? &RenderVoiceJob : nullptr;
        useExclusive(2);
        results[form].reserve(size_t(kBlocks) * 2 * kFrames);
        std::optional<zt::CountAllocations> allocations;
        for (int32_t block = 0; block < kBlocks; ++block) {
            if (block == 1)
                allocations.emplace();
            engine->blockRender.selectorFirstWriter = 1;
            drainVoices(*engine, voices.get(), kVoices);
            for (int32_t c = 0; c < 2; ++c)
                results[form].insert(results[form].end(), out[size_t(c)].begin(), out[size_t(c)].begin() + kFrames);
        }
        EXPECT_EQ(allocations->count(), 0);
        allocations.reset();
        for (int32_t v = 0; v < kVoices; ++v)
            std::copy_n(filters[v]->channelState[0], 4, states[form][v]);
        for (int32_t v = 0; v < kVoices; ++v)
            voices[size_t(v)].effectCopies[0] = nullptr;
    }
    engine->blockRender.renderVoice = nullptr;
    BSamplePoolItem::destroy(stereo);
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t i = 0; i < results[0].size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(results[0][i]), std::bit_cast<uint32_t>(results[1][i])) << i;
    EXPECT_NE(results[0][100], 0.0f);
    for (int32_t v = 0; v < kVoices; ++v)
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_EQ(states[0][v][k], states[1][v][k]) << v << " " << k;
}

// A voice without a held recursion whose program and destinations no held
// voice shares ends its render at once instead of waiting in a lane; one of
// a held voice's program waits. Two instruments, each into buffers of its
// own (the multi-target selector): the first's voices alternate between a
// held filter and none, the second's have none; both instruments' buffers
// must get the bits of each voice rendered alone, in the voices' order.
TEST_F(VoiceRenderTest, AVoiceOfAnotherInstrumentPassesTheHeldVoicesWithTheSameBits)
{
    constexpr int32_t kVoices = 12, kBlocks = 3;
    constexpr int32_t kSecond = BProgramContainer::kPrograms;
    BProgram* other = engine->rack().createInstrument(kSecond);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(other->addZone(0, nullptr), 0);
    other->setChannelCount(2);
    BGroup* otherGroup = other->group(0);
    otherGroup->volume = 1.0f;
    otherGroup->rampStart[BGroup::kRampVolume] = 1.0f;
    // Voice v: the first instrument's for even v (a filter for v % 4 == 0),
    // the second's for odd v.
    const auto ofSecond = [](int32_t v) { return v % 2 == 1; };
    const auto filtered = [](int32_t v) { return v % 4 == 0; };
    std::array<std::array<float, kBlockFrames>, 4> second{};
    float* firstBuffers[2] = {out[0].data(), out[1].data()};
    float* secondBuffers[2] = {};
    const int32_t addresses[2] = {0, kSecond};
    const int32_t groups[2] = {0, 0};
    float* const* buffers[2] = {firstBuffers, secondBuffers};
    const int32_t channels[2] = {2, 2};
    engine->blockRender.multiTargetAddresses = addresses;
    engine->blockRender.multiTargetGroups = groups;
    engine->blockRender.multiTargetBuffers = buffers;
    engine->blockRender.multiTargetChannels = channels;
    engine->blockRender.multiTargetCount = 2;
    // The second instrument's buffers apart from the first's, or one of
    // them the first's right channel: its voices then wait for the held
    // ones, whose mixes come first.
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "a buffer shared" : "buffers apart");
        secondBuffers[0] = shared ? out[1].data() : second[0].data();
        secondBuffers[1] = second[1].data();
        std::vector<float> results[2];
        for (int form = 0; form < 2; ++form) {
            SCOPED_TRACE(form == 0 ? "alone" : "held");
            auto voices = std::make_unique<BVoice[]>(kVoices);
            gToneVoices = voices.get();
            BFilter2PoleLP filters[kVoices];
            for (int32_t v = 0; v < kVoices; ++v) {
                BVoice& voice = voices[size_t(v)];
                voice.sample = sample;
                voice.program = ofSecond(v) ? other : program;
                voice.group = ofSecond(v) ? otherGroup : group;
                voice.zone = ofSecond(v) ? other->zone(0) : zone;
                voice.address = ofSecond(v) ? kSecond : 0;
                voice.groupIndex = 0;
                voice.outputIndex = -1;
                voice.gain = 0.4f + 0.05f * float(v);
                if (filtered(v)) {
                    filtertest::setUp(filters[v], 48000.0f, 0.2f + 0.05f * float(v), 0.1f, 1);
                    voice.effectCopies[0] = &filters[v];
                }
            }
            engine->voiceRender.plainPlayback = &tonePlayback;
            engine->blockRender.renderVoice = form == 0 ? &RenderVoiceJob : nullptr;
            for (auto& channel : out)
                channel.fill(kSentinel);
            for (auto& channel : second)
                channel.fill(-kSentinel);
            results[form].reserve(size_t(kBlocks) * 4 * kFrames);
            // The first block's voices take their first buffers.
            std::optional<zt::CountAllocations> allocations;
            for (int32_t block = 0; block < kBlocks; ++block) {
                if (block == 1)
                    allocations.emplace();
                drainVoices(*engine, voices.get(), kVoices);
                for (const auto* buffersOf : {&out, &second})
                    for (int32_t c = 0; c < 2; ++c)
                        results[form].insert(results[form].end(), (*buffersOf)[size_t(c)].begin(),
                                             (*buffersOf)[size_t(c)].begin() + kFrames);
            }
            EXPECT_EQ(allocations->count(), 0);
            allocations.reset();
            for (int32_t v = 0; v < kVoices; ++v)
                voices[size_t(v)].effectCopies[0] = nullptr;
        }
        ASSERT_EQ(results[0].size(), results[1].size());
        for (size_t i = 0; i < results[0].size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(results[0][i]), std::bit_cast<uint32_t>(results[1][i])) << i;
        EXPECT_NE(results[0][100], kSentinel);
        EXPECT_NE(results[0][size_t(3 * kFrames) + 100], -kSentinel);
    }
    engine->blockRender.renderVoice = nullptr;
    engine->blockRender.multiTargetCount = 0;
    other->reset();
}

#if !defined(ZT_THREAD_SANITIZER)
namespace {

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

// The engine makes a record for each of its possible render threads, most
// of which never render; each holds room for the voices it may hold back
// (88 kB). Making them takes memory for what a thread writes first, not for
// that room (the thread sanitizer's allocator keeps books of its own: not
// measured there).
TEST(VoiceRenderThreads, MakingThemLeavesTheHeldVoicesRoomUntouched)
{
    const long before = residentKilobytes();
    auto state = std::make_unique<BVoiceRenderState>();
    const long made = residentKilobytes();
    ASSERT_GE(before, 0);
    const long room = long(kMaxProcessingThreads * BVoiceRenderThread::kHeldVoiceBytes / 1024);
    // What the records write first (their context and gain, pan and pitch
    // buffers) stays below the room they hold for voices.
    EXPECT_LT(made - before, room) << "kB resident after making " << kMaxProcessingThreads << " threads' records";
    for (int32_t t = 0; t < kMaxProcessingThreads; ++t)
        for (size_t b = 0; b < BVoiceRenderThread::kHeldCountBytes; ++b)
            ASSERT_EQ(state->threads[t].heldVoices[b], 0) << "thread " << t << " holds no voice";
}
#endif
