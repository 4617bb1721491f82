// The effect panels' displays: the wave of a real convolution's prepared
// impulse (a WAV written by python3's wave module), and
// the morph display's spectrum and layers under its try-claim.
#include "engine/effects/effect_irc.h"
#include "engine/model/program.h"
#include "engine/render/fx_data_collector.h"
#include "engine/serialisation/blocks/par_fx_irc.h"

#include "engine/model/tests/engine_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Reads the data behind two effect displays through the engine and compares it with known input.
// For the impulse overview, a generated stereo WAV is loaded into a convolution effect, the effect
// is put into a slot of a bus, insert chain or output strip, and the engine finds it by address,
// slot and chain. For the morph display, the tests write straight into the engine's shared
// response record and read it back. Those reads must first claim the record's access count, and
// they fail when it is already held.
constexpr int32_t kImpulseFrames = 1000;

class EffectDisplays : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(kAddress);
        ASSERT_NE(program, nullptr);
        // Left: 30 x (f - 500) in 16 bits; right: 600 throughout.
        const std::string script = "import wave,struct,sys\n"
                                   "w=wave.open(sys.argv[1],'wb')\n"
                                   "w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)\n"
                                   "w.writeframes(b''.join(struct.pack('<hh',30*(f-500),600) for f in range(" +
                                   std::to_string(kImpulseFrames) + ")))\n"
                                   "w.close()\n";
        zt::writeFile(dir / "make.py", script);
        impulse = dir / "impulse.wav";
        // The tests need python3 on the path; without it the setup stops here. The left channel
        // runs from -15000 to 14970, so it fits 16 bits.
        ASSERT_EQ(zt::runCommand("python3 '" + (dir / "make.py").string() + "' '" + impulse.string() + "'").exitCode,
                  0);
    }
    void TearDown() override
    {
        // The effects are locals of the test body and are gone by now, so the slots must drop
        // their pointers before the base class takes the engine down.
        for (BSoundObjSlot* slot : used) {
            slot->object = nullptr;
            slot->live = false;
        }
        OneEngineTest::TearDown();
    }
    // A convolution prepared with flat settings (no filters, full lengths,
    // no gain, the file's rate), placed live in `slot`.
    void place(BEffectIRC& fx, BSoundObjSlot& slot, bool withFile)
    {
        fx.setSampleRate(44100.0f);
        fx.setChannelCount(2);
        BParFXIRC block;
        if (withFile)
            block.irPath = BPath(impulse.string().c_str());
        block.convolutionBlockSize = 0;
        block.autoGain = false;
        block.bypassLatencyCompensation = true;
        block.preserveLengthIR = true;
        // The impulse is prepared by the time this returns: the tests read preparedChannels right
        // after place, without waiting. Only then is the effect put into the slot and marked live.
        fx.setParameters(block);
        slot.object = &fx;
        slot.live = true;
        used.push_back(&slot);
    }
    // Both channels averaged and scaled to -1 .. 1. Frame 0 gives (-15000 + 600) / 2 / 32768,
    // about -0.22. The value rises with f, which the column checks rely on.
    static double fileMean(int32_t f) { return (30.0 * (f - 500) + 600.0) / 2.0 / 32768.0; }

    static constexpr int32_t kAddress = 5 * 128;
    zt::TempDir dir;
    std::filesystem::path impulse;
    BProgram* program = nullptr;
    // Not owned: these point into the engine's own slots.
    std::vector<BSoundObjSlot*> used;
};

TEST_F(EffectDisplays, ImpulseOverviewTakesTheChannelMeanOverEqualRuns)
{
    BEffectIRC fx;
    place(fx, program->buses[2].effects.primary[3], true);
    ASSERT_EQ(fx.impulseChannelCount(), 2);
    ASSERT_EQ(fx.preparedChannels.size(), 2u);
    ASSERT_EQ(fx.preparedChannels[0].size(), size_t(kImpulseFrames)) << "flat settings keep the file's frames";
    // The head is the file's as written (the preparation only fades the tail).
    for (int32_t f = 0; f < 500; ++f)
        ASSERT_NEAR((fx.preparedChannels[0][size_t(f)] + fx.preparedChannels[1][size_t(f)]) / 2.0, fileMean(f), 1e-6)
            << f;
    // The expected extremes come from the prepared impulse, since the faded tail no longer matches
    // the file.
    const auto mean = [&fx](int32_t f) {
        return (double(fx.preparedChannels[0][size_t(f)]) + double(fx.preparedChannels[1][size_t(f)])) / 2.0;
    };

    struct Case {
        const char* name;
        int32_t columns, perColumn;
    };
    // The run length is the whole-number quotient, at least 1. 1000 / 12 gives 83, so frames 996
    // to 999 appear in no column; 1000 / 1500 gives 0 and is raised to 1, which leaves columns
    // 1000 to 1499 as zero pairs.
    for (const Case& c : {Case{"ten runs of 100", 10, 100}, Case{"runs of 83, a remainder left out", 12, 83},
                          Case{"more columns than frames: one frame each", 1500, 1}}) {
        std::vector<float> pairs(size_t(c.columns) * 2, 99.0f);
        int32_t marker = 1234;
        // The last two arguments are slot and chain. Bus 2 is chain 2 + 3 = 5, while the insert
        // bus is chain 1 in the next test.
        ASSERT_EQ(engine->readEffectSampleOverview(kAddress, pairs.data(), c.columns, &marker, 3, 2 + 3), 0);
        EXPECT_EQ(marker, fx.impulseMarker()) << c.name;
        EXPECT_NE(marker, -1) << c.name;
        for (int32_t col = 0; col < c.columns; ++col) {
            const int32_t first = col * c.perColumn;
            if (first >= kImpulseFrames) {
                EXPECT_EQ(pairs[size_t(col) * 2], 0.0f) << c.name << " column " << col;
                EXPECT_EQ(pairs[size_t(col) * 2 + 1], 0.0f) << c.name << " column " << col;
                continue;
            }
            const int32_t end = std::min(first + c.perColumn, kImpulseFrames);
            double low = 1e6, high = -1e6;
            for (int32_t f = first; f < end; ++f) {
                low = std::min(low, mean(f));
                high = std::max(high, mean(f));
            }
            EXPECT_NEAR(pairs[size_t(col) * 2], low, 1e-6) << c.name << " column " << col;
            EXPECT_NEAR(pairs[size_t(col) * 2 + 1], high, 1e-6) << c.name << " column " << col;
            // In the head the mean only rises, so a column's low is its first frame and its high
            // its last. This ties the result to the file itself, not just to the prepared copy.
            if (end <= 500) {
                EXPECT_NEAR(pairs[size_t(col) * 2], fileMean(first), 1e-6) << c.name << " column " << col;
                EXPECT_NEAR(pairs[size_t(col) * 2 + 1], fileMean(end - 1), 1e-6) << c.name << " column " << col;
            }
        }
    }
}

TEST_F(EffectDisplays, NoFileGivesZeroPairsAndNoSuchEffectLeavesEverything)
{
    BEffectIRC empty;
    place(empty, program->insertBus.effects.primary[1], false);
    std::vector<float> pairs(16, 99.0f);
    int32_t marker = 1234;
    ASSERT_EQ(engine->readEffectSampleOverview(kAddress, pairs.data(), 8, &marker, 1, 1), 0);
    // An effect without a file still answers: it writes -1 and zero pairs.
    EXPECT_EQ(marker, -1);
    EXPECT_EQ(pairs, std::vector<float>(16, 0.0f));

    // Another chain, an empty slot, an output strip without the effect, and
    // a strip that holds it.
    BEffectIRC loaded;
    place(loaded, engine->rack().outputs.strips[4].effectObjects.primary[2], true);
    const struct {
        int32_t address, slot, chain;
    } none[] = {{kAddress, 1, 0}, {kAddress, 2, 1}, {kAddress + 1, 1, 1}, {kOutputSectionAddress + 3, 2, 0}};
    for (const auto& n : none) {
        std::fill(pairs.begin(), pairs.end(), 99.0f);
        marker = 1234;
        // Finding no effect also returns 0 but writes nothing, so a caller can tell the two apart
        // only by the values it put in beforehand.
        EXPECT_EQ(engine->readEffectSampleOverview(n.address, pairs.data(), 8, &marker, n.slot, n.chain), 0);
        EXPECT_EQ(marker, 1234) << n.address << " " << n.slot << " " << n.chain;
        EXPECT_EQ(pairs[0], 99.0f) << n.address << " " << n.slot << " " << n.chain;
    }
    EXPECT_EQ(engine->readEffectSampleOverview(kOutputSectionAddress + 4, pairs.data(), 8, &marker, 2, 0), 0);
    EXPECT_NEAR(pairs[0], fileMean(0), 1e-6) << "strips ignore the chain";
    // Eight columns over 1000 frames take 125 each, so the first one ends at frame 124.
    EXPECT_NEAR(pairs[1], fileMean(124), 1e-6);
}

TEST_F(EffectDisplays, MorphSpectrumMagnitudesThenTheFloor)
{
    BDYXResponse& record = *engine->dyxResponse;
    // Real and imaginary parts of 3k and 4k have the magnitude 5k, which gives each bin an exact
    // value of its own.
    for (int32_t k = 0; k < BDYXResponse::kBins; ++k)
        record.bins[k] = {3.0f * float(k), 4.0f * float(k)};
    std::vector<double> values(1024, -5.0);
    ASSERT_EQ(engine->readMorphSpectrum(1024, values.data()), 0);
    for (int32_t k = 0; k < 769; ++k)
        ASSERT_DOUBLE_EQ(values[size_t(k)], 5.0 * k) << k;
    // The floor is a float widened to double, which differs slightly from the double 1e-6, so an
    // exact comparison needs the same conversion.
    for (size_t k = 769; k < values.size(); ++k)
        ASSERT_EQ(values[k], double(1e-6f)) << k;
    EXPECT_EQ(record.accessCount.load(), 0) << "the claim is given back";

    std::vector<double> few(3, -5.0);
    ASSERT_EQ(engine->readMorphSpectrum(3, few.data()), 0);
    EXPECT_EQ(few, (std::vector<double>{0.0, 5.0, 10.0}));

    // A render thread holds the record: the read fails at once, untouched.
    record.accessCount.store(1);
    std::fill(few.begin(), few.end(), -5.0);
    EXPECT_EQ(engine->readMorphSpectrum(3, few.data()), -1);
    EXPECT_EQ(few[1], -5.0);
    // A failed read must not lower the count, or it would give back a claim that belongs to the
    // other holder.
    EXPECT_EQ(record.accessCount.load(), 1);
    record.accessCount.store(0);
}

TEST_F(EffectDisplays, MorphAnalysisHandsOutTheLayersUnderTheClaim)
{
    BDYXResponse& record = *engine->dyxResponse;
    record.layerCount = 3;
    record.ownLayer = 2;
    record.morphPosition = 0.75f;
    record.layers[1].level = 0.25f;
    const BDYXLayerInfo* layers = nullptr;
    int32_t count = -1, own = -1;
    float position = -1.0f;
    ASSERT_EQ(engine->readMorphAnalysis(&layers, &count, &own, &position), 0);
    // The caller gets the address of the record's own array, not a copy, and the claim has ended
    // once the call returns.
    EXPECT_EQ(layers, record.layers);
    EXPECT_EQ(layers[1].level, 0.25f);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(own, 2);
    EXPECT_EQ(position, 0.75f);
    EXPECT_EQ(record.accessCount.load(), 0);

    record.accessCount.store(1);
    // Reset so that a write by the refused call would show.
    count = -1;
    EXPECT_EQ(engine->readMorphAnalysis(&layers, &count, &own, &position), -1);
    EXPECT_EQ(count, -1);
    record.accessCount.store(0);
}

} // namespace
