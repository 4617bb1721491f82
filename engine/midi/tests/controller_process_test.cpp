// Controllers from the host through the instrument's process call into the
// sound: routed to the instrument, they reach its group's external sources
// and the copies its playing voice holds, and a pitch-bend source on the
// voice's pitch moves the note (measured by an FFT in numpy).
#include "engine/instrument/tests/process_harness.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/modulation/mod_sources.h"
#include "engine/modulation/tests/mod_program_probe.h"
#include "engine/render/engine_block_services.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/voices/key_zone_table.h"
#include "engine/voices/tests/python_oracle.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

namespace {

// Every target computes $out := $in + $signal × $intensity: a pitch target
// of intensity 1/6 (an octave's sixth, the destination's default) is a bend
// range of 2 semitones.
class AdditiveTargets final : public BModulatorServices {
public:
    // The formula text is ignored: whatever it says, an existing target gets the same additive
    // program, so a test need not depend on a formula compiler.
    void setTargetFormula(BContMod& object, int32_t index, const std::string&) override
    {
        if (BContModTarget* target = object.target(index))
            modtest::giveProgram(*target, modtest::addScaledSignal);
    }
};

// Here the whole path runs: queueMidi hands in messages, processBlock plays them, and the tests
// read the group's sources, the voices' copies or the sound. One group with one zone over all keys
// and velocities plays a sine made in memory. A test adds its sources with addSource, calls
// syncSources once, and only then plays notes.
class ControllerThroughProcessTest : public processtest::ProcessHarness {
protected:
    static constexpr double kToneHz = 441.0;
    static constexpr int32_t kBendSlot = 0;
    static constexpr int32_t kWheelSlot = 1;

    void SetUp() override
    {
        ProcessHarness::SetUp();
        // Both service objects are handed over by address and belong to the fixture, so the
        // instrument must be gone before they are.
        instrument->setBlockServices(&services);
        instrument->setModulatorServices(&modulators);
        BBank& rack = instrument->rack();
        rack.outputs.resetPartitions();
        rack.outputs.strips[0].numChannels = 1;
        // Each output channel is mapped to itself, so render finds strip 0 on the first channel.
        for (int32_t c = 0; c < BBank::kChannels; ++c)
            rack.outputs.physOutMapping[c] = c;
        rack.masterVolume = rack.currentMasterVolume = 1.0f;
        ASSERT_TRUE(instrument->resizeVoicePool(16));
        ASSERT_TRUE(instrument->resizeBlockBufferRing(16));

        program = rack.createInstrument(0);
        ASSERT_NE(program, nullptr);
        // With the slot on 0 the events of any channel get in; the tests send on channels 0, 1 and
        // 3.
        rack.midiChannel[0] = 0;
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(program->addZone(0, nullptr), 0);
        group = program->group(0);
        group->outputTarget = 0;
        BZone& zone = *program->zone(0);
        zone.lowKey = 0;
        zone.highKey = 127;
        zone.lowVelocity = 0;
        zone.highVelocity = 127;
        // Key 60 plays the sample at its own pitch, so an unbent note must measure kToneHz.
        zone.rootKey = 60;
        // The path is only a name: createAudio below supplies the samples in memory, and no file
        // has to exist.
        sample = BSamplePoolItem::create(BPath("/nonexistent/sine.wav"));
        ASSERT_NE(sample, nullptr);
        zone.attachSample(sample);
        // Long enough for the longest test: the bend test plays 75 blocks of 512, about 40000
        // sample frames even with a third of them two semitones faster, so the note does not run
        // out.
        constexpr int32_t kFrames = 96000;
        ASSERT_EQ(sample->createAudio(1, 16, double(kRate), kFrames), 0);
        // blockData gives read-only bytes; the cast lets the test fill them in as the 16-bit
        // samples createAudio was asked for.
        auto* data = reinterpret_cast<int16_t*>(const_cast<uint8_t*>(sample->blockData(0, BSample::kMemoryAccess)));
        ASSERT_NE(data, nullptr);
        for (int32_t i = 0; i < kFrames; ++i)
            data[i] = int16_t(16000.0 * std::sin(2.0 * std::numbers::pi * kToneHz * i / double(kRate)));
        ASSERT_TRUE(buildKeyZoneTable(*program));
    }
    void TearDown() override
    {
        // The order matters: the program goes first because its zone is attached to the sample,
        // then the instrument, and only then is the sample destroyed.
        instrument->rack().slot(0)->reset();
        instrument.reset();
        BSamplePoolItem::destroy(sample);
        ProcessHarness::TearDown();
    }

    // An external source of `kind` in slot `slot` with one target.
    void addSource(int32_t slot, int32_t kind, int32_t controller, int32_t destination)
    {
        BParExternalMod* block = group->externalModulators.resetSlot(slot);
        ASSERT_NE(block, nullptr);
        block->sourceType = BParExternalMod::kExternalSource;
        block->source = kind;
        block->ccNumber = uint8_t(controller);
        block->initialValue = kind == BExtMod::kController ? 0 : -1;
        block->targetCount = 1;
        // The intensity is not set here, so the target keeps its destination's default, which the
        // bend test checks to be 1/6 for destination 6.
        block->targets[0].destination = destination;
    }
    // Builds the group's objects, the index the dispatch reads and the
    // voices' DSP memory, as loading an instrument does.
    void syncSources()
    {
        // Runs after the last addSource and before the first note. The assertions here leave only
        // this helper, which is why the tests call it inside ASSERT_NO_FATAL_FAILURE.
        group->syncModulatorObjects(true, false, false, true);
        ASSERT_TRUE(program->publishModulatorIndex(nullptr));
        ASSERT_TRUE(instrument->resizeVoiceDspMemory());
    }
    BExtMod* groupSource(int32_t slot) const
    {
        // The cast also covers an empty slot: a null object stays null, and the tests check for
        // it.
        return dynamic_cast<BExtMod*>(group->modulatorObjects[BGroup::kInternalModulators + slot].object);
    }
    // The copy of `kind` of the playing voice of `key` (null: none).
    BExtMod* voiceCopy(int32_t kind, int32_t key = 60) const
    {
        // Only the kind is compared, not the controller number. With two controller sources this
        // answers the first copy it finds, so the mod wheel test walks the copies itself.
        for (BVoice* v = group->voiceList; v; v = v->groupNext) {
            if (v->key != key)
                continue;
            for (int32_t i = 0; i < v->modulatorCopyCount; ++i)
                if (auto* c = dynamic_cast<BExtMod*>(v->modulatorCopies[i]); c && c->sourceKind == kind)
                    return c;
        }
        return nullptr;
    }
    // Renders `blocks` blocks of 512 frames, the strip's channel appended.
    void render(int32_t blocks, std::vector<float>& out)
    {
        // Output is appended to `out`; the bend test renders one block and clears it, so that the
        // start of a note or of a bend stays out of the measurement.
        for (int32_t b = 0; b < blocks; ++b) {
            processBlock(512);
            for (uint32_t i = 0; i < 512; ++i)
                out.push_back(output(0, 0, i));
        }
    }
    // The strongest frequency of the signal (Hann window, zero padded, a
    // parabola through the peak bin), from numpy.
    double peakHz(const std::vector<float>& signal)
    {
        zt::TempDir dir;
        const auto path = dir / "signal.f32";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before Python opens it. `dir` lives until the function returns and keeps it there
        // meanwhile.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(signal.data()), std::streamsize(signal.size() * sizeof(float)));
        // Padding to 2^20 points gives bins of 48000 / 1048576, about 0.046 Hz, far finer than the
        // tolerances used. The 48000 is written into the script and has to agree with kRate, or
        // every result is scaled.
        const std::vector<double> numbers = voicestest::pythonNumbers(
            "import numpy as np\n"
            "x = np.fromfile('" + path.string() + "', dtype='<f4').astype(np.float64)\n"
            "n = 1 << 20\n"
            "m = np.abs(np.fft.rfft(x * np.hanning(len(x)), n))\n"
            "k = int(np.argmax(m))\n"
            "a, b, c = np.log(m[k - 1]), np.log(m[k]), np.log(m[k + 1])\n"
            "print((k + 0.5 * (a - c) / (a - 2 * b + c)) * 48000.0 / n)\n");
        // Anything but exactly one number becomes -1, which no tolerance in these tests accepts.
        return numbers.size() == 1 ? numbers[0] : -1.0;
    }

    // Members of this class are destroyed before those of the base, which holds the instrument.
    // That is why TearDown resets the instrument explicitly.
    BEngineRenderServices services;
    AdditiveTargets modulators;
    BProgram* program = nullptr;
    BGroup* group = nullptr;
    BSamplePoolItem* sample = nullptr;
};

TEST_F(ControllerThroughProcessTest, TheModWheelReachesTheGroupSourceAndThePlayingVoice)
{
    addSource(kWheelSlot, BExtMod::kController, 1, 2);
    // kBendSlot merely serves as a second slot here: it holds controller 7, to show that the wheel
    // leaves other controllers alone.
    addSource(kBendSlot, BExtMod::kController, 7, 2);
    ASSERT_NO_FATAL_FAILURE(syncSources());
    ASSERT_NE(groupSource(kWheelSlot), nullptr);

    // The note gets a block of its own, so that its voice already holds copies when the wheel
    // message arrives.
    queueMidi(0, 0x90, 60, 100);
    processBlock(512);
    ASSERT_NE(voiceCopy(BExtMod::kController), nullptr);

    // 0xB3 is a controller on channel 3, number 1, value 100, which scales to about 0.787.
    queueMidi(10, 0xB3, 1, 100);
    processBlock(512);
    const float want = 100.0f * 0.007874016f;
    EXPECT_FLOAT_EQ(groupSource(kWheelSlot)->value, want);
    EXPECT_FLOAT_EQ(groupSource(kBendSlot)->value, 0.0f) << "controller 7 stays";
    BVoice* v = group->voiceList;
    ASSERT_NE(v, nullptr);
    int32_t wheels = 0;
    for (int32_t i = 0; i < v->modulatorCopyCount; ++i)
        if (auto* c = dynamic_cast<BExtMod*>(v->modulatorCopies[i])) {
            EXPECT_FLOAT_EQ(c->value, c->controllerNumber == 1 ? want : 0.0f) << "controller " << c->controllerNumber;
            wheels += c->controllerNumber == 1 ? 1 : 0;
        }
    // The loop above would pass with no copies at all; this makes sure the wheel's copy was there,
    // and just once.
    EXPECT_EQ(wheels, 1);

    // The group listens on channel 2 only: channel 4's wheel passes it by.
    group->midiChannel = 2;
    // Channel 3 + 1 = 4 is not the group's 2, so the 0 must not arrive. The same message as 0xB1
    // (1 + 1 = 2) does, which rules out that the wheel was simply stuck.
    queueMidi(0, 0xB3, 1, 0);
    processBlock(512);
    EXPECT_FLOAT_EQ(groupSource(kWheelSlot)->value, want);
    queueMidi(0, 0xB1, 1, 0);
    processBlock(512);
    EXPECT_FLOAT_EQ(groupSource(kWheelSlot)->value, 0.0f);
}

TEST_F(ControllerThroughProcessTest, FullPitchBendWithARangeOfTwoRaisesTheNoteByTwoSemitones)
{
    addSource(kBendSlot, BExtMod::kPitchBend, 0, 6);
    ASSERT_NO_FATAL_FAILURE(syncSources());
    ASSERT_NE(groupSource(kBendSlot), nullptr);
    // Pitch counts in octaves: 1/6 of an octave is 2 of its 12 semitones, the bend range the
    // expected frequency is built on.
    ASSERT_FLOAT_EQ(group->externalModulators.slot(kBendSlot)->targets[0].intensity, 1.0f / 6.0f);

    // The note alone first: the sample's own pitch.
    queueMidi(0, 0x90, 60, 127);
    std::vector<float> plain;
    render(1, plain);
    // The first block, with the start of the note, is thrown away. The 24 measured blocks are
    // 12288 frames of steady tone.
    plain.clear();
    render(24, plain);
    const double unbent = peakHz(plain);
    EXPECT_NEAR(unbent, kToneHz, 0.5);

    // Bend up fully: 2 × 8191 / 8192 semitones above.
    queueMidi(0, 0xE0, 0x7F, 0x7F);
    std::vector<float> bent;
    render(1, bent);
    bent.clear();
    render(24, bent);
    // 2 × 8191 / 8192 is 1.99976 semitones, a factor of about 1.1224, so 441 Hz rises to about 495
    // Hz. The tolerance of 1 Hz is small against that shift of 54.
    const double want = kToneHz * std::exp2(2.0 * 8191.0 / 8192.0 / 12.0);
    EXPECT_NEAR(peakHz(bent), want, 1.0) << "unbent " << unbent;

    // Back to the centre.
    queueMidi(0, 0xE0, 0x00, 0x40);
    // 0x40, 0x00 is 64 × 128 = 8192, the centre, so the same voice has to return to the sample's
    // own pitch.
    std::vector<float> centred;
    render(1, centred);
    centred.clear();
    render(24, centred);
    EXPECT_NEAR(peakHz(centred), kToneHz, 0.5);
}

TEST_F(ControllerThroughProcessTest, BlocksWithControllersForPlayingVoicesAllocateNothing)
{
    addSource(kBendSlot, BExtMod::kPitchBend, 0, 6);
    addSource(kWheelSlot, BExtMod::kController, 1, 2);
    addSource(2, BExtMod::kPolyPressure, 0, 2);
    addSource(3, BExtMod::kChannelPressure, 0, 2);
    ASSERT_NO_FATAL_FAILURE(syncSources());
    for (uint8_t key : {48, 60, 72})
        queueMidi(0, 0x90, key, 100);
    // The notes start in a block outside the count; from here on three voices are playing.
    processBlock(512);
    ASSERT_NE(voiceCopy(BExtMod::kPolyPressure), nullptr);
    for (int32_t round = 0; round < 3; ++round) {
        // 256 messages per block, the last at frame 63 × 8 + 3 = 507, so all of them fall inside
        // the 512 frames.
        for (uint32_t f = 0; f < 64; ++f) {
            queueMidi(f * 8, 0xE0, uint8_t(f), uint8_t(127 - f));
            queueMidi(f * 8 + 1, 0xB0, 1, uint8_t(f));
            queueMidi(f * 8 + 2, 0xA0, 60, uint8_t(f));
            queueMidi(f * 8 + 3, 0xD0, uint8_t(f), 0);
        }
        // Created after the queueing and before the process call, so it counts the block alone.
        zt::CountAllocations count;
        processBlock(512);
        EXPECT_EQ(count.count(), 0) << "round " << round;
    }
    // The last message of each round has f = 63, so 63 is the pressure that must remain on key 60.
    EXPECT_FLOAT_EQ(voiceCopy(BExtMod::kPolyPressure)->pendingValue, 63.0f * 0.007874016f);
    EXPECT_FLOAT_EQ(voiceCopy(BExtMod::kPolyPressure, 72)->pendingValue, 0.0f) << "pressure on key 60 only";
    EXPECT_FLOAT_EQ(groupSource(kWheelSlot)->value, 63.0f * 0.007874016f);
}

} // namespace
