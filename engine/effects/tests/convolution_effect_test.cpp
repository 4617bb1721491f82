// The convolution effect: the core choice, channel sets, the tail, latency
// compensation, impulse files that cannot be used, the preparation's rates,
// pre-delay and channel matching, the swap under a running audio thread,
// and its creation and block application through the effect services.

#include "engine/base/sync_job_executor.h"
#include "engine/effects/convolution/convolver.h"
#include "engine/effects/effect_irc.h"
#include "engine/effects/tests/effect_test_rig.h"
#include "engine/model/object_services.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_fx_irc.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using fxtest::Rig;
using fxtest::Signal;

void put32(std::ofstream& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.write(reinterpret_cast<const char*>(b), 4);
}

void put16(std::ofstream& out, uint16_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    out.write(reinterpret_cast<const char*>(b), 2);
}

// A 32-bit float WAV file of the channels (all of one length).
void writeFloatWav(const std::filesystem::path& path, const Signal& channels, int32_t rate)
{
    std::ofstream out(path, std::ios::binary);
    const auto count = uint16_t(channels.size());
    const auto frames = uint32_t(channels.empty() ? 0 : channels[0].size());
    const uint32_t bytes = frames * count * 4;
    out.write("RIFF", 4);
    put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 3);
    put16(out, count);
    put32(out, uint32_t(rate));
    put32(out, uint32_t(rate) * count * 4);
    put16(out, uint16_t(count * 4));
    put16(out, 32);
    out.write("data", 4);
    put32(out, bytes);
    for (uint32_t f = 0; f < frames; ++f)
        for (const auto& channel : channels)
            out.write(reinterpret_cast<const char*>(&channel[f]), 4);
}

class ConvolutionEffect : public fxtest::Effects {
protected:
    // An impulse file of `frames` frames: a unit impulse, then `tail`.
    BPath impulseFile(const std::string& name, int32_t frames, int32_t rate = 48000, int32_t channels = 1,
                      float tailValue = 0.0f)
    {
        Signal s(size_t(channels), std::vector<float>(size_t(frames), tailValue));
        for (auto& c : s)
            c[0] = 1.0f;
        const std::filesystem::path path = dir_ / name;
        writeFloatWav(path, s, rate);
        return BPath(path.string().c_str());
    }

    // A block with the given file and the flat defaults: no filters, full
    // lengths, no gain, latency `block`.
    static BParFXIRC blockFor(const BPath& file, int32_t block = 0)
    {
        BParFXIRC b;
        b.irPath = file;
        b.convolutionBlockSize = block;
        b.autoGain = false;
        b.bypassLatencyCompensation = true;
        b.preserveLengthIR = true;
        return b;
    }

    static void configure(BEffectIRC& fx, float rate, int32_t channels)
    {
        fx.setSampleRate(rate);
        fx.setChannelCount(channels);
    }

    zt::TempDir dir_;
};

} // namespace

TEST_F(ConvolutionEffect, TheCoreChoiceFollowsTheSmoothedBlockSize)
{
    for (const auto& c : {std::pair{176'399, true}, std::pair{176'400, false}}) {
        BEffectIRC fx;
        configure(fx, 48000.0f, 2);
        fx.setParameters(blockFor(impulseFile("long.wav", c.first), 128));
        ASSERT_NE(fx.running(), nullptr);
        ASSERT_EQ(fx.running()->length, c.first);
        Rig rig;
        Signal signal = fxtest::noise(2, 128 * 8, 0.1f);
        fxtest::runInPlace(fx, rig, signal, 128);
        EXPECT_EQ(fx.useFFT != 0, c.second) << c.first;
        // The decision holds for the activation: other block sizes change
        // the average, not the choice.
        Signal more = fxtest::noise(2, 4096, 0.1f);
        fxtest::runInPlace(fx, rig, more, 1024);
        EXPECT_EQ(fx.useFFT != 0, c.second) << c.first;
    }
}

TEST_F(ConvolutionEffect, ChannelsArePairedIntoSets)
{
    BEffectIRC fx;
    configure(fx, 48000.0f, 3);
    fx.setParameters(blockFor(impulseFile("stereo.wav", 300, 48000, 3)));
    const BIRCEngine* e = fx.running();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->sets[0] && e->sets[1]);
    EXPECT_EQ(e->sets[0]->channels, 2);
    EXPECT_EQ(e->sets[1]->channels, 1);
    EXPECT_FALSE(e->sets[2]);
    EXPECT_EQ(fx.impulseChannels, 3);
    EXPECT_EQ(fx.channelMismatch, 0);

    // A mono file on four channels feeds all four from one impulse.
    BEffectIRC four;
    configure(four, 48000.0f, 4);
    four.setParameters(blockFor(impulseFile("mono.wav", 300)));
    ASSERT_TRUE(four.running()->sets[0] && four.running()->sets[1]);
    EXPECT_EQ(four.running()->sets[1]->channels, 2);
    EXPECT_EQ(four.preparedChannels.size(), 1u);
    Rig rig;
    const Signal in = fxtest::noise(4, 2048, 0.5f, 3);
    Signal signal = in;
    fxtest::runInPlace(four, rig, signal, 256);
    for (size_t c = 0; c < 4; ++c)
        for (size_t i = 0; i < in[c].size(); ++i)
            ASSERT_NEAR(signal[c][i], in[c][i], 1e-5f) << c << " " << i;

    // A stereo file on four channels does not match: each channel c reads
    // file channel c mod 2, and the mismatch is recorded.
    BEffectIRC odd;
    configure(odd, 48000.0f, 4);
    odd.setParameters(blockFor(impulseFile("two.wav", 300, 48000, 2)));
    EXPECT_EQ(odd.channelMismatch, 1);
    EXPECT_EQ(odd.preparedChannels.size(), 4u);
}

TEST_F(ConvolutionEffect, ItSoundsForThePreparedLengthAfterTheInputStops)
{
    BEffectIRC fx;
    configure(fx, 48000.0f, 2);
    fx.setParameters(blockFor(impulseFile("tail.wav", 5000, 48000, 1, 0.01f)));
    const int64_t length = fx.running()->length;
    ASSERT_EQ(length, 5000);
    fx.setActive(true);
    fx.setActive(false);
    Rig rig;
    Signal silence = fxtest::constant(2, 100, 0.0f);
    int64_t sounded = 0;
    while (fx.isSounding() && sounded < 100'000) {
        fxtest::runInPlace(fx, rig, silence, 100, false);
        sounded += 100;
    }
    EXPECT_EQ(sounded, length);
    EXPECT_FALSE(fx.isSounding());
}

TEST_F(ConvolutionEffect, LatencyCompensationDelaysTheDryPath)
{
    for (bool bypass : {false, true}) {
        BEffectIRC fx;
        configure(fx, 48000.0f, 1);
        BParFXIRC b = blockFor(impulseFile("unit.wav", 1), 256);
        b.bypassLatencyCompensation = bypass;
        fx.setParameters(b);
        fx.prepareThreadBuffers(1, 1024);
        fx.bindToBusBuffer(0, 1);
        EXPECT_EQ(fx.latency(), bypass ? 0 : 256);
        // Dry only: the wet signal muted, the dry level at one.
        fx.setOutputGain(0.0f);
        fx.outputGainNow = 0.0f;
        fx.dryLevel = fx.dryLevelNow = 1.0f;
        Rig rig;
        const Signal in = fxtest::noise(1, 2048, 0.5f, 5);
        Signal out = in;
        fxtest::runInPlace(fx, rig, out, 128);
        const size_t lag = bypass ? 0 : 256;
        for (size_t i = 0; i < in[0].size(); ++i)
            ASSERT_NEAR(out[0][i], i >= lag ? in[0][i - lag] : 0.0f, 1e-6f) << bypass << " " << i;
    }
}

TEST_F(ConvolutionEffect, WetSignalLagsByTheBlockSizeWhicheverCoreRuns)
{
    // A setting between the cores' latencies runs at the next one up.
    for (const auto& [setting, block] : {std::pair{0, 0}, std::pair{32, 64}, std::pair{64, 64}, std::pair{100, 128},
                                         std::pair{256, 256}}) {
        BEffectIRC fx;
        configure(fx, 48000.0f, 2);
        fx.setParameters(blockFor(impulseFile("unit.wav", 1), setting));
        EXPECT_EQ(fx.running()->blockSize, block);
        for (bool fft : {false, true}) {
            fx.reset();
            fx.setActive(true);
            fx.reevaluate = 0;
            fx.useFFT = fft ? 1 : 0;
            Rig rig;
            const Signal in = fxtest::noise(2, 3000, 0.5f, 6);
            Signal out = in;
            fxtest::runInPlace(fx, rig, out, 100);
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < in[c].size(); ++i)
                    ASSERT_NEAR(out[c][i], i >= size_t(block) ? in[c][i - size_t(block)] : 0.0f, 1e-5f)
                        << block << " fft " << fft << " at " << i;
        }
    }
}

TEST_F(ConvolutionEffect, AFileThatCannotBeUsedClearsTheNameAndLeavesSilence)
{
    std::ofstream(dir_ / "broken.wav") << "not a wave file";
    for (const char* name : {"missing.wav", "broken.wav"}) {
        const BPath path((dir_ / name).string().c_str());
        BEffectIRC fx;
        configure(fx, 48000.0f, 2);
        fx.setParameters(blockFor(path));
        EXPECT_TRUE(fx.irPath.isEmpty());
        EXPECT_TRUE(fx.impulsePath().isEmpty());
        EXPECT_EQ(fx.impulseChannelCount(), 0);
        Rig rig;
        Signal out = fxtest::noise(2, 1000, 0.5f);
        fxtest::runInPlace(fx, rig, out, 250);
        for (const auto& c : out)
            for (float v : c)
                ASSERT_EQ(v, 0.0f);
    }
}

TEST_F(ConvolutionEffect, TooLargeAFileIsRefusedBeforeItsSamplesAreRead)
{
    // A header claiming more frames than any core holds: refused from the
    // header alone.
    BImpulseFile file;
    const BPath big = impulseFile("big.wav", 1000, 48000, 2);
    EXPECT_TRUE(readImpulseFile(big, 1000, file));
    EXPECT_EQ(file.frames, 1000);
    EXPECT_FALSE(readImpulseFile(big, 999, file));
    EXPECT_TRUE(file.channels.empty());
}

TEST_F(ConvolutionEffect, InternalRateAndImpulseLength)
{
    struct Row {
        float engineRate;
        int32_t fileRate;
        float factor;
        bool preserve;
        float internal;
        int64_t length; // of a 4,800-frame impulse
    };
    const Row rows[] = {
        {96000.0f, 44100, -1.0f, true, 48000.0f, -1},  // factor 2.5 is the first below, so 2
        {48000.0f, 96000, -1.0f, true, 48000.0f, 2400}, // a faster file keeps the engine rate
        {48000.0f, 48000, 2.0f, false, 24000.0f, 4800}, // treated as recorded at 24 kHz: twice as long
        {48000.0f, 48000, 2.0f, true, 24000.0f, 2400},  // resampled: the same duration
        {48000.0f, 48000, -1.0f, true, 48000.0f, 4800},
    };
    for (const Row& r : rows) {
        BEffectIRC fx;
        configure(fx, r.engineRate, 2);
        BParFXIRC b = blockFor(impulseFile("rate.wav", 4800, r.fileRate));
        b.sampleRateDecFactor = r.factor;
        b.preserveLengthIR = r.preserve;
        fx.setParameters(b);
        ASSERT_NE(fx.running(), nullptr);
        EXPECT_EQ(fx.running()->internalRate, r.internal) << r.engineRate << " " << r.fileRate;
        EXPECT_EQ(fx.running()->down != nullptr, r.internal != r.engineRate);
        if (r.length >= 0) {
            EXPECT_NEAR(double(fx.running()->length), double(r.length), 2.0) << r.engineRate << " " << r.factor;
        }
    }
}

// At the full early and late lengths the impulse plays as the file holds
// it: no hole at the split between the parts, no fade at its end. A late
// part cut to half still fades out over the last fifth of what it keeps.
TEST_F(ConvolutionEffect, FullLengthsKeepTheImpulseWholeAndAShortenedPartFadesOut)
{
    // 200 ms at 48 kHz: the split falls at 80 ms, frame 3840.
    const BPath file = impulseFile("flat.wav", 9600, 48000, 1, 0.5f);
    BEffectIRC whole;
    configure(whole, 48000.0f, 2);
    whole.setParameters(blockFor(file));
    ASSERT_EQ(whole.preparedChannels.size(), 1u);
    const std::vector<float>& kept = whole.preparedChannels[0];
    ASSERT_EQ(kept.size(), 9600u);
    for (size_t i : {size_t(1), size_t(3300), size_t(3839), size_t(3840), size_t(8000), size_t(9599)})
        EXPECT_FLOAT_EQ(kept[i], 0.5f) << "frame " << i;

    BEffectIRC cut;
    configure(cut, 48000.0f, 2);
    BParFXIRC b = blockFor(file);
    b.lengthRatio_LR = 0.5f;
    cut.setParameters(b);
    ASSERT_EQ(cut.preparedChannels.size(), 1u);
    const std::vector<float>& shortened = cut.preparedChannels[0];
    // The late part's 5760 frames cut to 2880, the last 576 fading.
    ASSERT_EQ(shortened.size(), size_t(3840 + 2880));
    EXPECT_FLOAT_EQ(shortened[3839], 0.5f);
    EXPECT_FLOAT_EQ(shortened[3840 + 2303], 0.5f);
    EXPECT_LT(shortened[3840 + 2880 - 1], 0.01f);
    EXPECT_GT(shortened[3840 + 2304 + 288], 0.2f);
    EXPECT_LT(shortened[3840 + 2304 + 288], 0.3f);
}

// The volume envelope shapes the impulse as it plays, reversed or not: its
// first point is the start of what is heard, where the panel draws it over
// the wave.
TEST_F(ConvolutionEffect, TheEnvelopeShapesTheImpulseInTheOrderItPlaysWhenReversed)
{
    const BPath file = impulseFile("flat.wav", 4800, 48000, 1, 0.5f);
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        BEffectIRC fx;
        configure(fx, 48000.0f, 2);
        BParFXIRC b = blockFor(file);
        b.reverse = reversed;
        b.envActive = true;
        // -40 dB at the start, rising to 0 dB at a seventh and staying.
        for (int32_t i = 0; i < BParFXIRC::kEnvelopePoints; ++i) {
            b.envTimes[i] = float(i) / float(BParFXIRC::kEnvelopePoints - 1);
            b.envLevels[i] = i == 0 ? -40.0f : 0.0f;
        }
        fx.setParameters(b);
        ASSERT_EQ(fx.preparedChannels.size(), 1u);
        const std::vector<float>& played = fx.preparedChannels[0];
        ASSERT_EQ(played.size(), 4800u);
        // The file's unit impulse comes first forwards, last reversed.
        EXPECT_NEAR(played[0], reversed ? 0.005f : 0.01f, 1e-4f);
        EXPECT_NEAR(played[4000], 0.5f, 1e-4f);
        EXPECT_NEAR(played[4799], reversed ? 1.0f : 0.5f, 1e-4f);
    }
}

TEST_F(ConvolutionEffect, PreDelayAndAutomaticGain)
{
    BEffectIRC fx;
    configure(fx, 44100.0f, 2);
    BParFXIRC b = blockFor(impulseFile("pre.wav", 100, 44100));
    b.preDelay = 10.0f;
    fx.setParameters(b);
    ASSERT_EQ(fx.preparedChannels.size(), 1u);
    const std::vector<float>& prepared = fx.preparedChannels[0];
    ASSERT_EQ(prepared.size(), 541u);
    for (size_t i = 0; i < 441; ++i)
        ASSERT_EQ(prepared[i], 0.0f) << i;
    EXPECT_EQ(prepared[441], 1.0f);
    // Energy 1: factor sqrt(1/2).
    EXPECT_FLOAT_EQ(fx.running()->gain, std::sqrt(0.5f));

    // A quiet impulse (energy below 0.001) keeps the factor 1; a very quiet
    // but not silent one is lifted at most by 2.
    BEffectIRC quiet;
    configure(quiet, 44100.0f, 2);
    Signal tiny(1, std::vector<float>(100, 0.0f));
    tiny[0][0] = 0.01f;
    writeFloatWav(dir_ / "tiny.wav", tiny, 44100);
    quiet.setParameters(blockFor(BPath((dir_ / "tiny.wav").string().c_str())));
    EXPECT_EQ(quiet.running()->gain, 1.0f);
}

// No abnormal value comes out for an impulse of subnormal taps or of
// full-scale noise, and silence in gives silence out once the tail ran.
TEST_F(ConvolutionEffect, NoAbnormalValuesAndSilenceAfterTheTail)
{
    fxtest::DenormalsOn denormals;
    Signal subnormal(1, std::vector<float>(3000, 1e-41f));
    Signal loud = fxtest::noise(1, 3000, 1.0f, 8);
    writeFloatWav(dir_ / "subnormal.wav", subnormal, 48000);
    writeFloatWav(dir_ / "loud.wav", loud, 48000);
    for (const char* name : {"subnormal.wav", "loud.wav"}) {
        for (int32_t block : {0, 512}) {
            BEffectIRC fx;
            configure(fx, 48000.0f, 2);
            fx.setParameters(blockFor(BPath((dir_ / name).string().c_str()), block));
            Rig rig;
            Signal in = fxtest::noise(2, 8192, 1.0f, 9);
            fxtest::runInPlace(fx, rig, in, 256);
            EXPECT_EQ(fxtest::countAbnormal(in), 0) << name << " " << block;
            // Silence long enough for the impulse and the latency.
            Signal drain = fxtest::constant(2, 3000 + block + 256, 0.0f);
            fxtest::runInPlace(fx, rig, drain, 256, false);
            Signal after = fxtest::constant(2, 4096, 0.0f);
            fxtest::runInPlace(fx, rig, after, 256, false);
            for (const auto& c : after)
                for (float v : c)
                    ASSERT_EQ(v, 0.0f) << name << " " << block;
        }
    }
}

// Preparations swapped into an effect that a stand-in audio thread keeps
// rendering: the audio thread allocates nothing and never renders freed
// storage (AddressSanitizer would report it), and the automatic-gain switch,
// which the render reads, changes through the jobs too: it is in place when
// the setter returns (ThreadSanitizer watches the hand-over).
TEST_F(ConvolutionEffect, SwapsUnderARunningAudioThreadAllocateNothingThere)
{
    struct Host final : SyncJobHost {
        bool hostProcessingStopped() const noexcept override { return false; }
    } host;
    SyncJobExecutor jobs(host);
    BEffectIRC fx;
    fx.setJobQueue(&jobs);
    configure(fx, 48000.0f, 2);
    const BPath file = impulseFile("swap.wav", 2000, 44100, 1, 0.01f);
    BParFXIRC b = blockFor(file, 128);
    fx.setParameters(b);
    Signal signal = fxtest::noise(2, 256, 0.5f);
    for (int32_t c = 0; c < 2; ++c) {
        fx.setInput(signal[size_t(c)].data(), c);
        fx.setOutput(signal[size_t(c)].data(), c);
    }
    fx.setFrameCount(256);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0}, allocations{0};
    std::thread audio([&] {
        Rig rig;
        while (!stop.load()) {
            zt::CountAllocations count;
            jobs.beginProcess();
            fx.setActive(true);
            fx.process(rig.context, true);
            jobs.runQueued();
            allocations.fetch_add(count.count());
            blocks.fetch_add(1);
        }
    });
    while (blocks.load() == 0)
        std::this_thread::yield();
    for (int32_t round = 0; round < 100; ++round) {
        b.preDelay = float(round % 7);
        b.convolutionBlockSize = round % 3 == 0 ? 0 : 128;
        b.sampleRateDecFactor = round % 4 == 0 ? 2.0f : -1.0f;
        b.autoGain = round % 5 < 2;
        fx.setParameters(b);
        EXPECT_EQ(fx.autoGain, b.autoGain ? 1 : 0);
    }
    stop = true;
    audio.join();
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(blocks.load(), 0);
}

TEST_F(ConvolutionEffect, TheServicesCreateItAndTheirBlockPreparesIt)
{
    BSoundObjSlot slot;
    BEffectServices& services = defaultEffectServices();
    ASSERT_TRUE(services.createEffect(slot, 0x42100, BEffectOwner::bus, 0));
    auto* fx = dynamic_cast<BEffectIRC*>(slot.object);
    ASSERT_NE(fx, nullptr);
    EXPECT_FALSE(effectHasSecondary(BParFX::kConvolution));
    BSoundObjSlot group;
    EXPECT_FALSE(services.createEffect(group, 0x42100, BEffectOwner::group, 2));
    BSoundObjSlot send;
    EXPECT_TRUE(services.createEffect(send, 0x42100, BEffectOwner::send, 0));

    fx->setSampleRate(48000.0f);
    fx->setChannelCount(2);
    BParFX block;
    block.type = BParFX::kConvolution;
    block.irc = blockFor(impulseFile("service.wav", 700, 48000, 2));
    services.applyBlock(*fx, block);
    ASSERT_NE(fx->running(), nullptr);
    EXPECT_EQ(fx->running()->length, 700);
    EXPECT_EQ(fx->impulseChannelCount(), 2);
    EXPECT_EQ(fx->impulsePath(), block.irc.irPath);
    slot.release();
}
