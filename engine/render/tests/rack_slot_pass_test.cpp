// The rack-slot pass: the volume and pan stages against numpy's closed
// forms; bank and single-instrument slots, sends and aux sends; the start at
// the targets after silence; and the pass shared by 1, 2, 4 and 8 render
// threads, each slot rendered once, the strips equal to one thread's.
#include "engine/render/buffer_kernels.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/gain_stages.h"
#include "engine/voices/tests/python_oracle.h"
#include "rack_pass_harness.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace racktest;
using enginetest::PoolsTest;
using voicestest::pythonNumbers;

class RackSlotPassTest : public PoolsTest {
protected:
    void TearDown() override
    {
        h.reset();
        PoolsTest::TearDown();
    }
    RackHarness& make(int32_t threads, int32_t strips = 4)
    {
        h.reset();
        h = std::make_unique<RackHarness>(threads, strips);
        return *h;
    }
    // One whole block: states, pass, strip merge, strip effects.
    void block(int32_t passThreads = 0, bool auxThreads = false)
    {
        h->clearStrips();
        h->prepareStates();
        h->runPass(passThreads, auxThreads);
        h->mergeStrips();
        h->processStrips();
    }

    std::unique_ptr<RackHarness> h;
};

void expectNear(const std::vector<float>& got, const std::vector<double>& want, double tolerance, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], tolerance) << what << " frame " << i;
}

TEST_F(RackSlotPassTest, VolumeStagesFollowTheOnePoleCurveOnEveryChannel)
{
    constexpr int32_t n = 1024;
    const std::vector<double> bus = pythonNumbers(
        "import numpy\nprint(*(1 - (1 - 1/180) ** numpy.arange(1024)))\n");
    const std::vector<double> slot = pythonNumbers(
        "import numpy\nprint(*(1 - (1 - 1/1800) ** numpy.arange(1024)))\n");
    ASSERT_EQ(bus.size(), size_t(n));

    make(1);
    h->facts.frames = n;
    h->renderer->beginBlock(h->facts);
    BProgram& program = h->addInstrument(0);
    program.setChannelCount(4);
    BInsertBus& chain = program.buses[0];
    RackHarness::feed(chain, 0, [](int32_t, int32_t) { return 1.0f; }, n);
    chain.idle = false;
    chain.currentVolume = 0.0f;
    chain.volume = 1.0f;
    chain.applyOutputStage(h->renderer->run(0), n);
    for (int32_t c = 0; c < 4; ++c) {
        const float* x = chain.buffers.element(0)->channel(c);
        expectNear(std::vector<float>(x, x + n), bus, 2e-5, "bus stage");
    }
    EXPECT_NEAR(chain.currentVolume, 1.0 - std::pow(1.0 - 1.0 / 180.0, n), 2e-5);

    BProgramContainer& container = *h->rack().slot(0);
    BMultiChannelProcessBuffer& out = *container.buffers.element(0);
    for (int32_t c = 0; c < 2; ++c)
        std::fill_n(out.channel(c), n, 1.0f);
    program.volume = 1.0f;
    container.gainSnap = false;
    container.currentVolume = 0.0f;
    container.applyOutputStage(h->renderer->run(0), 2, n);
    for (int32_t c = 0; c < 2; ++c)
        expectNear(std::vector<float>(out.channel(c), out.channel(c) + n), slot, 2e-5, "slot stage");
}

TEST_F(RackSlotPassTest, PanRampMovesTwentyOverTheRatePerFrameAndStopsAtTheTarget)
{
    constexpr int32_t blocks = 6;
    constexpr int32_t n = 1024;
    const std::vector<double> pan = pythonNumbers(
        "import numpy\nprint(*numpy.clip(-1 + numpy.arange(6 * 1024) * (20 / 48000), -1, 1))\n");
    ASSERT_EQ(pan.size(), size_t(blocks * n));

    make(1);
    h->facts.frames = n;
    h->renderer->beginBlock(h->facts);
    BInsertBus& chain = h->addInstrument(0).buses[0];
    chain.idle = false;
    chain.currentPan = -1.0f;
    chain.pan = 1.0f;
    std::vector<float> left, right;
    for (int32_t b = 0; b < blocks; ++b) {
        RackHarness::feed(chain, 0, [](int32_t, int32_t) { return 1.0f; }, n);
        chain.applyOutputStage(h->renderer->run(0), n);
        const BMultiChannelProcessBuffer& out = *chain.buffers.element(0);
        left.insert(left.end(), out.channel(0), out.channel(0) + n);
        right.insert(right.end(), out.channel(1), out.channel(1) + n);
    }
    std::vector<double> wantLeft, wantRight;
    for (double p : pan) {
        wantLeft.push_back(1.0 - std::clamp(p, 0.0, 1.0));
        wantRight.push_back(std::clamp(p + 1.0, 0.0, 1.0));
    }
    expectNear(left, wantLeft, 5e-4, "left");
    expectNear(right, wantRight, 5e-4, "right");
    EXPECT_EQ(chain.currentPan, 1.0f) << "stops exactly at the target";
    // -1 to 1 takes 4,800 frames: the centre (right side fully open) after
    // 2,400, the far end (left side closed) after 4,800.
    const auto centre = std::find(right.begin(), right.end(), 1.0f) - right.begin();
    const auto end = std::find(left.begin(), left.end(), 0.0f) - left.begin();
    EXPECT_NEAR(double(centre), 2400.0, 2.0);
    EXPECT_NEAR(double(end), 4800.0, 2.0);
    EXPECT_TRUE(std::all_of(left.begin() + end, left.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(RackSlotPassTest, MonoBusGetsVolumeButNoPan)
{
    make(1);
    h->renderer->beginBlock(h->facts);
    BProgram& program = h->addInstrument(0);
    program.setChannelCount(1);
    BInsertBus& chain = program.buses[3];
    RackHarness::feedConstant(chain, 0, 0.8f);
    chain.volume = 0.5f;
    chain.pan = 1.0f;
    chain.idle = true;
    chain.applyOutputStage(h->renderer->run(0), kFrames);
    const float* x = chain.buffers.element(0)->channel(0);
    EXPECT_EQ(std::vector<float>(x, x + kFrames), std::vector<float>(kFrames, 0.8f * 0.5f));
}

TEST_F(RackSlotPassTest, BankAppliesProgramStagesThenItsOwnSingleInstrumentOnce)
{
    // Bank: two programs at 0.5 and 0.25, each with a send returning to the
    // instrument fed by a Send Levels position; the bank at 0.8.
    make(1);
    SendLevelsStandIn sendLevels;
    h->renderer->setSendProcessor(&sendLevels);
    BProgram& a = h->addInstrument(0, 0, 0);
    BProgram& b = h->addInstrument(0, 1, 0);
    BProgramContainer& bank = *h->rack().slot(0);
    bank.setKind(BProgramContainer::kBank);
    bank.volume = 0.8f;
    a.volume = 0.5f;
    b.volume = 0.25f;
    for (BProgram* p : {&a, &b}) {
        h->addSend(*p, 0);
        putEffect(p->insertBus.effects, 0, kSendLevels);
        RackHarness::feedConstant(p->insertBus, 0, 0.5f);
    }
    block();
    // Each program: 0.5 dry + 0.5 sent, both at the program volume; the
    // bank's volume in the slot stage.
    const float want = 0.8f * (0.5f * (0.5f + 0.5f) + 0.25f * (0.5f + 0.5f));
    for (float v : h->strip(0, 0))
        ASSERT_NEAR(v, want, 1e-6);
    EXPECT_EQ(sendLevels.calls, 2);

    // Single instrument at 0.5: once, in the slot stage; its send at 1.
    make(1);
    h->renderer->setSendProcessor(&sendLevels);
    BProgram& single = h->addInstrument(1, 0, 1);
    single.volume = 0.5f;
    h->addSend(single, 0);
    putEffect(single.insertBus.effects, 0, kSendLevels);
    RackHarness::feedConstant(single.insertBus, 0, 0.5f);
    block();
    for (float v : h->strip(1, 1))
        ASSERT_NEAR(v, 0.5f * (0.5f + 0.5f), 1e-6);
}

TEST_F(RackSlotPassTest, SendLevelsPositionGetsTheLatencyOfThePositionsBeforeIt)
{
    make(1);
    SendLevelsStandIn sendLevels;
    h->renderer->setSendProcessor(&sendLevels);
    BProgram& program = h->addInstrument(0);
    h->addSend(program, 0);
    putEffect(program.buses[0].effects, 0).latencyFrames = 32;
    putEffect(program.buses[0].effects, 1).latencyFrames = 7;
    putEffect(program.buses[0].effects, 2, kSendLevels);
    h->useBus(program, 0, -1);
    RackHarness::feedConstant(program.buses[0], 0, 0.5f);
    block();
    EXPECT_EQ(sendLevels.calls, 1);
    EXPECT_EQ(sendLevels.lastLatency, 39);
}

TEST_F(RackSlotPassTest, AfterSilenceTheNextSoundStartsAtTheTargets)
{
    make(1);
    BProgram& program = h->addInstrument(0);
    BInsertBus& bus = h->useBus(program, 0, -1);
    program.volume = 1.0f;
    RackHarness::feedConstant(bus, 0, 1.0f);
    block();
    EXPECT_EQ(h->strip(0, 0), std::vector<float>(kFrames, 1.0f));

    // A silent block, then new targets: no ramp from the stale values.
    block();
    EXPECT_TRUE(h->rack().slot(0)->gainSnap);
    EXPECT_TRUE(bus.idle);
    program.volume = 0.25f;
    bus.volume = 0.5f;
    RackHarness::feedConstant(bus, 0, 1.0f);
    block();
    EXPECT_EQ(h->strip(0, 1), std::vector<float>(kFrames, 0.25f * 0.5f));
}

// The slot's level records take each block's peak of what the slot plays:
// at its targets (the one pass that also copies the instrument's output),
// while the volume ramps, and for a mono instrument; the largest magnitude
// at another frame and sign on each channel and block.
TEST_F(RackSlotPassTest, TheSlotsLevelRecordsTakeThePeaksOfWhatItPlays)
{
    for (const int32_t channels : {2, 1}) {
        make(1);
        h->facts.blockStamp = 40;
        BProgram& program = h->addInstrument(0, 0, 0, channels);
        BInsertBus& bus = h->useBus(program, 0, -1);
        BProgramContainer& slot = *h->rack().slot(0);
        program.volume = 0.8f;
        program.pan = -0.4f;
        for (int32_t b = 0; b < 3; ++b) {
            if (b == 2)
                program.volume = 0.3f; // a ramp from 0.8
            RackHarness::feed(bus, 0, [b](int32_t c, int32_t i) {
                const int32_t at = (37 + 101 * c + 61 * b) % kFrames;
                return i == at ? ((b + c) % 2 ? -0.9f : 0.85f) : 0.01f * float((i * 7 + c) % 13) - 0.06f;
            });
            ++h->facts.blockStamp;
            block();
            const BMultiChannelProcessBuffer& out = *slot.buffers.element(0);
            for (int32_t c = 0; c < std::min(channels, 2); ++c) {
                const float want = peakMagnitude(out.channel(c), kFrames);
                const BLevelHistory& record = slot.stripRecords[c];
                const auto& entry = record.entries[record.writeIndex];
                EXPECT_EQ(entry.level, want) << channels << " channels, block " << b << " channel " << c;
                EXPECT_GT(entry.level, 0.25f) << "the peak frame is in the output";
                EXPECT_EQ(entry.stamp, h->facts.blockStamp);
                EXPECT_EQ(record.framesPerEntry, kFrames);
            }
        }
        EXPECT_NE(slot.currentVolume, 0.3f) << "the last block ramped";
    }
}

// A single instrument's stage at its targets mixes into its strip in its
// own pass: each strip holds the sum, in slot order, of what its slots'
// stages left in their buffers (the first overwriting what the last block
// left there), bit for bit; a slot whose volume ramps, a mono strip and a
// bank take the output step's mix. Slots 0 and 1 share strip 0, slot 2
// ramps into strip 1, slot 3 plays into the mono strip 2, the bank in slot
// 4 into strip 3.
TEST_F(RackSlotPassTest, AStagesPassIntoItsStripGivesTheBitsOfTheSlotsOutputStep)
{
    make(1);
    h->rack().outputs.strips[2].numChannels = 1;
    struct Slot {
        int32_t strip;
        float volume, pan;
    };
    const Slot slots[] = {{0, 0.8f, -0.3f}, {0, 0.45f, 0.6f}, {1, 0.7f, 0.2f}, {2, 0.9f, 0.0f}, {3, 0.6f, -0.5f}};
    BProgram* programs[5] = {};
    for (int32_t k = 0; k < 5; ++k) {
        programs[k] = &h->addInstrument(k, 0, slots[k].strip);
        programs[k]->volume = slots[k].volume;
        programs[k]->pan = slots[k].pan;
    }
    BProgramContainer& bank = *h->rack().slot(4);
    bank.setKind(BProgramContainer::kBank);
    for (int32_t b = 0; b < 3; ++b) {
        if (b == 2)
            programs[2]->volume = 0.2f; // slot 2 ramps from 0.7
        for (int32_t k = 0; k < 5; ++k)
            RackHarness::feed(programs[k]->insertBus, 0, [b, k](int32_t c, int32_t i) {
                return 0.01f * float((i * 7 + c * 5 + k * 3 + b) % 23) - 0.11f + (i == 40 + k ? 0.7f : 0.0f);
            });
        block();
        std::vector<std::vector<float>> want[4];
        for (int32_t strip = 0; strip < 4; ++strip)
            want[strip].resize(strip == 2 ? 1 : 2);
        for (int32_t k = 0; k < 5; ++k) {
            const BMultiChannelProcessBuffer& out = *h->rack().slot(k)->buffers.element(0);
            auto& sum = want[slots[k].strip];
            for (size_t c = 0; c < sum.size(); ++c) {
                const float* x = out.channel(int32_t(c));
                if (sum[c].empty())
                    sum[c].assign(x, x + kFrames);
                else
                    addBuffer(sum[c].data(), x, kFrames);
            }
        }
        // At the targets the slot's buffer holds its one pass's products.
        for (const int32_t k : {0, 1}) {
            const BMultiChannelProcessBuffer& in = *programs[k]->insertBus.buffers.element(0);
            const BMultiChannelProcessBuffer& out = *h->rack().slot(k)->buffers.element(0);
            for (int32_t c = 0; c < 2; ++c) {
                std::vector<float> staged(kFrames);
                ApplyGainAndBalance(staged.data(), in.channel(c), slots[k].volume, slots[k].pan, c, kFrames);
                EXPECT_EQ(std::vector<float>(out.channel(c), out.channel(c) + kFrames), staged)
                    << "block " << b << " slot " << k << " channel " << c;
            }
        }
        for (int32_t strip = 0; strip < 4; ++strip)
            for (size_t c = 0; c < want[strip].size(); ++c)
                EXPECT_EQ(h->strip(strip, int32_t(c)), want[strip][c])
                    << "block " << b << " strip " << strip << " channel " << c;
        for (int32_t strip = 0; strip < 4; ++strip)
            EXPECT_TRUE(h->stripWritten(strip)) << "block " << b << " strip " << strip;
    }
    EXPECT_NE(h->rack().slot(2)->currentVolume, 0.2f) << "the last block ramped";
}

// An instrument's output meters take its insert chain's output whichever
// route its slot's stage takes: a single instrument at its targets (whose
// stage's pass takes the peaks), one whose volume ramps from the third
// block, one with a bus joining after the insert effects (the meters see
// the chain's output, not the sum), a mono one, a bank's; a block in which
// the first one's chain receives nothing meters silence. Each meter against
// one fed the chain's frames one by one: every entry, the held peak and the
// ring's position bit for bit, with the largest magnitude at another frame
// and sign each block, samples that are not numbers, an infinity and -0.
TEST_F(RackSlotPassTest, TheInstrumentsMetersTakeItsChainsOutputOnEveryRouteOfItsSlot)
{
    make(1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto sample = [nan](int32_t k, int32_t b, int32_t c, int32_t i) {
        if ((i + b + k) % 9 == 4)
            return nan;
        if (k == 1 && b == 1 && c == 1 && i == 200)
            return -std::numeric_limits<float>::infinity();
        if (i == 17)
            return -0.0f;
        if (i == (b * 131 + c * 57 + k * 29) % kFrames)
            return (b + c + k) % 2 ? -0.875f + 0.01f * float(b) : 0.625f + 0.02f * float(k);
        return 0.001f * float((i * 13 + c + 5 * k) % 211) * (i % 3 ? 1.0f : -1.0f);
    };
    constexpr int32_t kSlots = 5;
    BProgram* programs[kSlots] = {};
    for (int32_t k = 0; k < kSlots; ++k) {
        programs[k] = &h->addInstrument(k, 0, k % 4, k == 3 ? 1 : 2);
        programs[k]->volume = 0.8f - 0.1f * float(k);
        programs[k]->pan = 0.2f * float(k) - 0.3f;
    }
    BInsertBus& joining = h->useBus(*programs[2], 1, -2);
    h->rack().slot(4)->setKind(BProgramContainer::kBank);
    BPeakMeter want[kSlots][2];
    for (int32_t b = 0; b < 4; ++b) {
        if (b == 2)
            programs[1]->volume = 0.2f;
        const bool silent = b == 3;
        for (int32_t k = 0; k < kSlots; ++k) {
            if (k == 0 && silent) {
                h->rack().slot(0)->activity.store(1);
                continue;
            }
            RackHarness::feed(programs[k]->insertBus, 0, [&](int32_t c, int32_t i) { return sample(k, b, c, i); });
        }
        RackHarness::feedConstant(joining, 0, 0.95f);
        block();
        for (int32_t k = 0; k < kSlots; ++k)
            for (int32_t c = 0; c < programs[k]->channelCount; ++c) {
                std::vector<float> fed(kFrames);
                for (int32_t i = 0; i < kFrames; ++i)
                    fed[size_t(i)] = sample(k, b, c, i);
                want[k][c].update(fed.data(), k == 0 && silent ? 0 : kFrames, kFrames, 1.0f, true);
                const BPeakMeter& got = programs[k]->outputMeters[c];
                const std::string where =
                    (testing::Message() << "block " << b << " slot " << k << " channel " << c).GetString();
                ASSERT_EQ(got.writeIndex, want[k][c].writeIndex) << where;
                ASSERT_EQ(std::bit_cast<uint32_t>(got.heldPeak), std::bit_cast<uint32_t>(want[k][c].heldPeak))
                    << where;
                ASSERT_EQ(got.peakTaken, want[k][c].peakTaken) << where;
                for (int32_t e = 0; e < BPeakMeter::kRingSize; ++e)
                    ASSERT_EQ(std::bit_cast<uint32_t>(got.levels[e]), std::bit_cast<uint32_t>(want[k][c].levels[e]))
                        << where << " entry " << e;
            }
    }
    EXPECT_NE(h->rack().slot(1)->currentVolume, 0.2f) << "the last block ramped";
    EXPECT_GT(programs[0]->outputMeters[0].heldPeak, 0.6f) << "an earlier block's peak is held";
}

TEST_F(RackSlotPassTest, BusIntoTheInsertChainPassesItsEffectsAndABusAfterItDoesNot)
{
    // Voices of render thread 1 feed both buses; the insert chain halves.
    make(2);
    BProgram& program = h->addInstrument(0);
    putEffect(program.insertBus.effects, 0).gain = 0.5f;
    RackHarness::feedConstant(h->useBus(program, 0, -1), 1, 0.25f);
    RackHarness::feedConstant(h->useBus(program, 1, -2), 1, 0.125f);
    program.volume = 1.0f;
    block();
    EXPECT_EQ(h->strip(0, 0), std::vector<float>(kFrames, 0.25f * 0.5f + 0.125f));
}

TEST_F(RackSlotPassTest, AllSendsOfABlockStartFromOneStoredSendState)
{
    make(1);
    BProgram& program = h->addInstrument(0);
    program.volume = 1.0f;
    BProgramContainer& slot = *h->rack().slot(0);
    slot.gainSnap = false;
    slot.currentVolume = 1.0f;
    program.sendStageVolume = 0.0f;
    for (int32_t p : {0, 1}) {
        RackEffect& send = h->addSend(program, p);
        for (int32_t c = 0; c < 2; ++c)
            std::fill_n(send.busBuffers.element(0)->channel(c), kFrames, 1.0f);
        send.busBuffers.element(0)->framesWritten = kFrames;
        send.setActive(true);
    }
    RackHarness::feedConstant(program.insertBus, 0, 0.0f);
    block();
    // Both sends ramp from 0 towards 1 by 1/1800 per frame, the same ramp.
    const std::vector<float> out = h->strip(0, 0);
    float g = 0.0f;
    for (int32_t i = 0; i < kFrames; ++i) {
        ASSERT_NEAR(out[size_t(i)], 2.0f * g, 1e-6) << i;
        g += (1.0f - g) * kSlotStageCoefficient + 1e-28f;
    }
    EXPECT_NEAR(program.sendStageVolume, g, 1e-6);
}

TEST_F(RackSlotPassTest, AuxSendsArePostFaderAboveTheFloorAndOnlyWhereAStripReturnsThem)
{
    struct Case {
        float level;
        bool sends;
    };
    for (const Case c : {Case{1.5e-05f, false}, Case{1.6e-05f, true}}) {
        SCOPED_TRACE(c.level);
        make(1);
        h->rack().outputs.strips[2].auxIdx = 0;
        BProgram& program = h->addInstrument(0, 0, 0);
        program.volume = 0.5f;
        h->rack().auxSends[0][0] = c.level;
        // Aux index 3: no strip returns it.
        h->rack().auxSends[0][3] = 0.75f;
        RackHarness::feedConstant(program.insertBus, 0, 1.0f);
        block();
        EXPECT_EQ(h->strip(0, 0), std::vector<float>(kFrames, 0.5f));
        EXPECT_EQ(h->stripWritten(2), c.sends);
        if (c.sends) {
            EXPECT_EQ(h->strip(2, 1), std::vector<float>(kFrames, 0.5f * c.level));
        }
        EXPECT_FALSE(h->stripWritten(1));
        EXPECT_FALSE(h->stripWritten(3));
    }
}

TEST_F(RackSlotPassTest, SendsRouteToTheStripWithTheirSourceCodeAtTheProgramVolume)
{
    make(1);
    h->rack().outputs.strips[3].auxIdx = 2;
    BProgram& program = h->addInstrument(0, 0, 0);
    program.volume = 0.5f;
    RackEffect& routed = h->addSend(program, 1, 2);
    RackEffect& lost = h->addSend(program, 2, 1);
    for (RackEffect* e : {&routed, &lost}) {
        std::fill_n(e->busBuffers.element(0)->channel(0), kFrames, 0.25f);
        std::fill_n(e->busBuffers.element(0)->channel(1), kFrames, 0.25f);
        e->busBuffers.element(0)->framesWritten = kFrames;
        e->setActive(true);
    }
    RackHarness::feedConstant(program.insertBus, 0, 0.0f);
    block();
    EXPECT_EQ(h->strip(3, 0), std::vector<float>(kFrames, 0.25f * 0.5f));
    EXPECT_FALSE(routed.inputActive);
    EXPECT_TRUE(lost.inputActive) << "no strip returns code 1: the flag stays";
}

// 64 random slots: instruments with buses to the insert chain and to
// strips, some silent; a few slow ones so that other threads claim the
// rest. Slot s plays into strip s / 2 ... (pairs share a strip above 48).
struct RandomRack {
    static int32_t stripOf(int32_t s) { return s < 48 ? s : 48 + (s - 48) / 2; }

    explicit RandomRack(RackHarness& h)
    {
        std::mt19937 random(4711);
        for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
            BProgram& p = h.addInstrument(s, 0, stripOf(s));
            p.volume = 0.3f + 0.01f * float(s);
            p.pan = s % 3 == 0 ? -0.25f : 0.0f;
            counters.push_back(&putEffect(p.insertBus.effects, 0));
            counters.back()->busyMicros = s % 16 == 0 ? 300 : 0;
            sounding.push_back(random() % 4 != 0);
            if (!sounding.back())
                continue;
            const int32_t thread = s % h.threads();
            const float f = 0.01f + 0.001f * float(random() % 50);
            auto wave = [f](int32_t c, int32_t i) { return std::sin(f * float(i + 1) + float(c)); };
            BInsertBus& toInsert = h.useBus(p, 1, -1);
            toInsert.volume = 0.7f;
            RackHarness::feed(toInsert, thread, wave);
            if (s % 5 == 0) {
                BInsertBus& direct = h.useBus(p, 4, stripOf(s));
                direct.pan = 0.5f;
                RackHarness::feed(direct, thread, wave);
            }
        }
    }

    std::vector<RackEffect*> counters;
    std::vector<bool> sounding;
};

TEST_F(RackSlotPassTest, RenderThreadsClaimEachSlotOnceAndMatchOneThread)
{
    std::vector<std::vector<float>> reference;
    for (const int32_t threads : {1, 2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " render threads");
        make(threads, 56);
        RandomRack rack(*h);
        block(threads);
        for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
            EXPECT_EQ(h->rack().slot(s)->renderState.load(), BProgramContainer::kRenderDone);
            EXPECT_EQ(rack.counters[size_t(s)]->processed, rack.sounding[size_t(s)] ? 1 : 0) << "slot " << s;
        }
        std::vector<std::vector<float>> strips;
        for (int32_t strip = 0; strip < 56; ++strip)
            for (int32_t c = 0; c < 2; ++c)
                strips.push_back(h->strip(strip, c));
        if (reference.empty()) {
            reference = strips;
            continue;
        }
        for (size_t k = 0; k < strips.size(); ++k) {
            const int32_t strip = int32_t(k / 2);
            if (strip < 48) {
                ASSERT_EQ(strips[k], reference[k]) << "strip " << strip;
            } else {
                for (size_t i = 0; i < strips[k].size(); ++i)
                    ASSERT_NEAR(strips[k][i], reference[k][i], 1e-6) << "strip " << strip;
            }
        }
    }
}

TEST_F(RackSlotPassTest, AuxProcessThreadsWokenWithCommandTwoRunThePassWithTheirIndex)
{
    make(4, 56);
    RandomRack rack(*h);
    block(4, true);
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const RackEffect& counter = *rack.counters[size_t(s)];
        EXPECT_EQ(counter.processed, rack.sounding[size_t(s)] ? 1 : 0) << s;
        EXPECT_GE(counter.lastThread, rack.sounding[size_t(s)] ? 0 : -1);
        EXPECT_LT(counter.lastThread, 4);
    }
    // Once the threads have ended, each one's pass left a start and an end.
    h->engine->stop(false);
    for (int32_t k = 1; k < 4; ++k) {
        EXPECT_GT(h->engine->auxJobTimes[2][k].load(), 0.0) << k;
        EXPECT_GE(h->engine->auxJobTimes[3][k].load(), h->engine->auxJobTimes[2][k].load()) << k;
    }
}

TEST_F(RackSlotPassTest, MinusOneRendersAsThreadZeroClaimingNothingAndAllocatesNothing)
{
    make(4, 56);
    RandomRack rack(*h);
    h->prepareStates();
    std::vector<int32_t> before;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s)
        before.push_back(h->rack().slot(s)->renderState.load());
    h->facts.profileChains = h->facts.profileSlots = true;
    h->renderer->beginBlock(h->facts);
    {
        zt::CountAllocations allocations;
        RenderRackSlots(*h->renderer, -1);
        EXPECT_EQ(allocations.count(), 0);
    }
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        EXPECT_EQ(h->rack().slot(s)->renderState.load(), before[size_t(s)]) << s;
        EXPECT_EQ(rack.counters[size_t(s)]->processed, rack.sounding[size_t(s)] ? 1 : 0) << s;
        if (rack.sounding[size_t(s)]) {
            EXPECT_EQ(rack.counters[size_t(s)]->lastThread, 0);
        }
    }
    // An index the engine does not have renders nothing.
    h->prepareStates();
    RenderRackSlots(*h->renderer, 9);
    EXPECT_EQ(rack.counters[1]->processed, rack.sounding[1] ? 1 : 0);
}

} // namespace
