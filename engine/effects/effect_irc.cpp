/*
 * Loads an impulse response from a sample file, shapes it and convolves the effect's signal with
 * it. On the control side, setParameters() and setChannelCount() lead to prepareImpulse(), where
 * build() reads the file, runs the shaper and fills a fresh BIRCEngine that is then exchanged for
 * the running one. On the render side, process() delays the dry signal, converts the input down if
 * needed, runs one convolver set per channel pair, applies the gain and converts back up. The two
 * sides meet in engine_, so the render code reads that pointer once per block and copes with it
 * being null.
 */
#include "engine/effects/effect_irc.h"

#include "engine/files/file.h"
#include "engine/base/sync_job_executor.h"
#include "engine/effects/convolution/convolver.h"
#include "engine/effects/convolution/impulse_shaper.h"
#include "engine/render/render_context.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/sample_file_header.h"
#include "engine/serialisation/blocks/par_fx_irc.h"
#include "varave/abcore/sample_rate_converter.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using QV::DSP::Convolver;
using QV::DSP::Convolver_FFTW;
using QV::DSP::Convolver_with_Latency;

// --- Impulse files ------------------------------------------------------------------

bool decodeImpulseSamples(const uint8_t* bytes, int64_t byteCount, int32_t formatCode, bool bigEndian,
                          int32_t channelCount, int64_t frames, BImpulseFile& out)
{
    // Cleared before any check, so each failing return leaves no channels from an earlier call.
    out.channels.clear();
    const int32_t bits = sampleFormatBits(formatCode);
    if (bits == 0 || channelCount < 1 || channelCount > SampleFileHeader::kMaxChannels || frames <= 0)
        return false;
    const int32_t width = bits / 8;
    // Trusting the byte count over the header's frame count keeps the reads below inside the
    // buffer. 1,000 bytes of 24-bit stereo take 6 bytes a frame and give 166 frames; the last 4
    // bytes are dropped.
    frames = std::min<int64_t>(frames, byteCount / (int64_t(width) * channelCount));
    if (frames <= 0)
        return false;
    out.channels.assign(size_t(channelCount), std::vector<float>(size_t(frames)));
    out.frames = frames;
    const bool isFloat = formatCode == 0;
    const bool unsigned8 = formatCode == 1;
    for (int64_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < channelCount; ++c) {
            const uint8_t* at = bytes + (f * channelCount + c) * width;
            uint32_t word = 0;
            // Builds the word from its least significant byte up, whatever the host's own byte
            // order. For big-endian 16-bit bytes 12 34 (hex), b = 0 takes 34 and b = 1 puts 12
            // above it, giving 1234.
            for (int32_t b = 0; b < width; ++b)
                word |= uint32_t(at[bigEndian ? width - 1 - b : b]) << (8 * b);
            float v = 0.0f;
            if (isFloat) {
                std::memcpy(&v, &word, sizeof v);
                // A single NaN or infinity in the impulse would spread through the convolution
                // into the output, so such samples become silence.
                if (!std::isfinite(v))
                    v = 0.0f;
            } else if (unsigned8) {
                // Unsigned 8-bit data has its zero at 128: 0 gives -1, 128 gives 0 and 255 gives
                // about 0.992.
                v = (float(word) - 128.0f) / 128.0f;
            } else {
                // Sign-extend from the sample's width, scale to -1 .. 1.
                const int32_t shift = 32 - bits;
                // The left shift brings the sample's sign bit to bit 31 and the arithmetic right
                // shift copies it down. 16-bit 8000 (hex) becomes -32768, which the next line
                // divides by 32768 to give -1.
                const int32_t value = int32_t(word << shift) >> shift;
                v = float(double(value) / double(int64_t(1) << (bits - 1)));
            }
            out.channels[size_t(c)][size_t(f)] = v;
        }
    return true;
}

namespace {

// The header of an impulse file as readImpulseFile takes it, and the byte
// count of its data; false for a file it refuses from the header alone.
bool readImpulseHeader(BFile& file, const BPath& path, int64_t maxFrames, PlaybackState& info, int64_t& bytes)
{
    if (file.open(path, false, false) != BFileBase::kOk || !file.isOpen())
        return false;
    if (readSampleHeaderOfKind(sampleFileKind(path), info, file, nullptr) != SampleFileHeader::kOk)
        return false;
    // Only plain sample data: the block-coded formats belong to the sample
    // loader.
    if (isBlockCodedFormat(info.formatCode) || info.channelCount < 1 || info.frameCount <= 0)
        return false;
    // Widened to 64 bits before multiplying, since frames times channels can pass the 32-bit range
    // in a long file.
    const int64_t samples = int64_t(info.frameCount) * info.channelCount;
    bytes = samples * (sampleFormatBits(info.formatCode) / 8);
    // Refuse what the engine cannot hold before allocating for it: more
    // frames than the cores take, or more memory than the machine has for
    // the float copies the preparation makes (file, working, prepared).
    const int64_t pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    // Three float copies take 12 bytes a sample, so 10 million stereo frames count as 240 MB. When
    // sysconf() cannot tell the memory size it returns -1 and that test is skipped. A format with
    // a bit count of 0 makes bytes 0 and is refused here too.
    return info.frameCount <= maxFrames && !(pages > 0 && page > 0 && samples * 4 * 3 > pages * page) && bytes > 0;
}

// The header readers give the data's place in the opened file, which for an
// item of a monolith or container already counts the item's own place.
uint64_t impulseDataStart(const PlaybackState& info)
{
    // Going through uint32_t keeps a signed 32-bit offset with its top bit set from being
    // sign-extended into a huge 64-bit position.
    return uint64_t(uint32_t(info.audioDataOffset));
}

} // namespace

bool impulseFileLoadable(const BPath& path, int64_t maxFrames)
{
    BFile file;
    PlaybackState info(0, 0);
    int64_t bytes = 0;
    if (!readImpulseHeader(file, path, maxFrames, info, bytes))
        return false;
    // The first frame must be there: a header without its data decodes to
    // nothing.
    uint8_t frame[SampleFileHeader::kMaxChannels * 4];
    // The division is exact, because bytes was built as frames times channels times sample width.
    // At up to 4 bytes a sample the frame fits the buffer above, and the size test guards the read
    // against a larger channel count.
    const auto frameBytes = uint32_t(bytes / info.frameCount);
    return frameBytes > 0 && frameBytes <= sizeof frame &&
           file.readAt(impulseDataStart(info), frame, frameBytes) == frameBytes;
}

int64_t impulseFileFrames(const BPath& path, int64_t maxFrames)
{
    BFile file;
    PlaybackState info(0, 0);
    int64_t bytes = 0;
    if (!readImpulseHeader(file, path, maxFrames, info, bytes))
        return 0;
    // A file cut short decodes the whole frames it holds, not the count its
    // header claims; the stream's end is that of the item in a container.
    const auto frameBytes = uint64_t(bytes / info.frameCount);
    const uint64_t start = impulseDataStart(info), end = file.size();
    // The end > start test comes first because both are unsigned: a header pointing past the end
    // of the file would otherwise wrap to an enormous count. An incomplete last frame is rounded
    // away, as decodeImpulseSamples() does.
    const int64_t held = frameBytes > 0 && end > start ? int64_t((end - start) / frameBytes) : 0;
    return std::min<int64_t>(info.frameCount, held);
}

bool readImpulseFile(const BPath& path, int64_t maxFrames, BImpulseFile& out)
{
    out = {};
    BFile file;
    PlaybackState info(0, 0);
    int64_t bytes = 0;
    if (!readImpulseHeader(file, path, maxFrames, info, bytes))
        return false;
    std::vector<uint8_t> data;
    try {
        data.resize(size_t(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const uint64_t start = impulseDataStart(info);
    int64_t got = 0;
    // Reads in pieces of at most 16 MiB, as readAt() is given a 32-bit count. A read of 0 bytes
    // ends the loop without an error; only the bytes got so far go on to the decoder, which
    // shortens the frame count to match.
    while (got < bytes) {
        const auto piece = uint32_t(std::min<int64_t>(bytes - got, 1 << 24));
        const uint32_t n = file.readAt(start + uint64_t(got), data.data() + got, piece);
        if (n == 0)
            break;
        got += n;
    }
    out.rate = info.sampleRate;
    return decodeImpulseSamples(data.data(), got, info.formatCode, info.flag != 0, info.channelCount,
                                info.frameCount, out);
}

// --- Convolver sets and engines -------------------------------------------------------

namespace {

constexpr float kSilentTap = 1e-20f;
constexpr float kSilentSample = 1e-30f;

template <class Core> void retire(std::unique_ptr<Core>& core) noexcept
{
    if (!core)
        return;
    // The core is stopped and deinitialised before its destructor runs. The null test lets a set
    // hold any subset of the three cores.
    core->stop(false);
    core->deinit();
    core.reset();
}

} // namespace

int32_t supportedBlockSize(int32_t frames) noexcept
{
    if (frames <= 0)
        return 0;
    // Doubles from 64 until the request fits: 1 gives 64, 100 gives 128 and 1,024 stays. Larger
    // requests stop at 1,024, so the result can be below the request there.
    int32_t b = 64;
    while (b < frames && b < BEffectIRC::kMaxBlockSize)
        b *= 2;
    return b;
}

// Defined here because the header only declares the convolver classes, and unique_ptr needs the
// complete type to delete one.
BIRCConvolverSet::BIRCConvolverSet() = default;

BIRCConvolverSet::~BIRCConvolverSet()
{
    retire(withLatency);
    retire(direct);
    retire(fftw);
}

void BIRCConvolverSet::restart() noexcept
{
    for (QV::DSP::EffectBase* core : {static_cast<QV::DSP::EffectBase*>(withLatency.get()),
                                      static_cast<QV::DSP::EffectBase*>(direct.get()),
                                      static_cast<QV::DSP::EffectBase*>(fftw.get())})
        if (core) {
            core->stop(false);
            core->reset();
            core->start(false);
        }
}

void BIRCConvolverSet::run(const float* const* in, float* const* out, int32_t frames) noexcept
{
    // The FFTW core is taken only when it exists; otherwise whichever latency core the set holds
    // does the work. With no core at all the output is zeroed, so the caller never hears what was
    // left in the buffer.
    if (useFFT && fftw)
        fftw->process(in, out, frames);
    else if (withLatency)
        withLatency->process(in, out, frames);
    else if (direct)
        direct->process(in, out, frames);
    else
        for (int32_t c = 0; c < 2; ++c)
            if (out[c])
                std::fill_n(out[c], frames, 0.0f);
}

BIRCEngine::BIRCEngine() = default;
BIRCEngine::~BIRCEngine() = default;

// --- The effect -----------------------------------------------------------------------------

BEffectIRC::BEffectIRC() = default;
BEffectIRC::~BEffectIRC() = default;

void BEffectIRC::setParameters(const BParFXIRC& b) noexcept
{
    bool changed = false;
    // Assigns only on a difference and remembers that one occurred, so sending the same parameters
    // again does not cost a file read and a rebuild.
    auto take = [&changed](auto& field, auto value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };
    if (!(irPath == b.irPath)) {
        irPath = b.irPath;
        changed = true;
    }
    take(lengthRatio_ER, b.lengthRatio_ER);
    take(freqHighPass_ER, b.freqHighPass_ER);
    take(freqLowPass_ER, b.freqLowPass_ER);
    take(lengthRatio_LR, b.lengthRatio_LR);
    take(freqHighPass_LR, b.freqHighPass_LR);
    take(freqLowPass_LR, b.freqLowPass_LR);
    take(convolutionBlockSize, std::clamp(b.convolutionBlockSize, 0, kMaxBlockSize));
    take(latencyCompensation, uint8_t(b.bypassLatencyCompensation ? 0 : 1));
    take(sampleRateDecFactor, b.sampleRateDecFactor);
    // With the switch unchanged, the engine rate is compared with the one build() last used. A
    // rate change since then thus forces a new preparation even when every parameter is the same.
    if (preserveLengthIR != uint8_t(b.preserveLengthIR ? 1 : 0))
        take(preserveLengthIR, uint8_t(b.preserveLengthIR ? 1 : 0));
    else if (std::fabs(sampleRate - preparedRate) > 1.1920929e-7f)
        changed = true;
    take(reverse, uint8_t(b.reverse ? 1 : 0));
    take(er_lr_XPoint, b.er_lr_XPoint);
    take(envActive, uint8_t(b.envActive ? 1 : 0));
    for (int32_t i = 0; i < 8; ++i) {
        take(envTimes[i], b.envTimes[i]);
        take(envLevels[i], b.envLevels[i]);
    }
    take(preDelay, b.preDelay);
    // The switch alone prepares nothing, but the render reads it: it changes
    // between blocks, through the engine's jobs as the engines themselves do.
    const uint8_t gain = b.autoGain ? 1 : 0;
    if (gain != autoGain) {
        auto setGain = [this, gain]() noexcept { autoGain = gain; };
        // This happens before prepareImpulse() below, so a preparation started by the same call
        // hands the shaper the new switch value.
        if (jobs_)
            jobs_->runSync(setGain);
        else
            setGain();
    }
    if (changed)
        prepareImpulse();
}

void BEffectIRC::setSampleRate(float rate) noexcept
{
    BEffectBase::setSampleRate(rate);
    setChannelCount(inputChannelCount);
}

void BEffectIRC::setChannelCount(int32_t channels) noexcept
{
    // Compared before the base class takes the new count, after which the old one could no longer
    // be told apart.
    const bool changed = channels != inputChannelCount;
    BEffectBase::setChannelCount(channels);
    if (changed)
        prepareImpulse();
}

void BEffectIRC::reset() noexcept
{
    BEffectBase::reset();
    if (BIRCEngine* e = engine_.get()) {
        // The loops and tests here skip what the engine lacks: sets beyond its channel pairs,
        // converters at full rate, a delay without compensation. All sounding history is cleared,
        // or old signal would come out after the reset.
        for (auto& set : e->sets)
            if (set)
                set->restart();
        if (e->delay && e->delay->data) {
            std::fill_n(e->delay->data, int64_t(e->delay->frames) * e->delay->channels, 0.0f);
            e->delay->readPosition = 0;
            e->delay->framesWritten = 0;
        }
        if (e->down)
            e->down->reset();
        if (e->up)
            e->up->reset();
    }
    tail = 0;
    // Clearing this makes the next setActive(true) count as a new start, which has process()
    // choose the convolver core again.
    inputActive = 0;
}

void BEffectIRC::setActive(bool active) noexcept
{
    // Only the change from inactive to active asks for a new choice of core; switching cores in
    // the middle of a sound would join two different histories.
    if (active && !inputActive)
        reevaluate = 1;
    inputActive = active ? 1 : 0;
    if (active) {
        // The whole response, and the latency it comes out behind.
        const BIRCEngine* e = engine_.get();
        // Counted in internal frames, as length and blockSize are. Each active call refills it;
        // once the input stops, process() counts it down and isSounding() holds until it reaches
        // 0.
        tail = e ? e->length + e->blockSize : 0;
    }
}

bool BEffectIRC::isSounding() const noexcept { return BEffectBase::isSounding() || tail > 0; }

int32_t BEffectIRC::latency() const noexcept
{
    const BIRCEngine* e = engine_.get();
    // Reports the dry delay in engine frames, and 0 while bypassed or when no delay was made.
    return e && e->delay && !bypassed ? e->delayFrames : 0;
}

std::unique_ptr<BIRCEngine> BEffectIRC::build()
{
    // All new audio objects go into fresh, and engine_ is not touched, so the running engine can
    // keep playing during the slow work. The members written here describe the preparation and are
    // not read by process().
    auto fresh = std::make_unique<BIRCEngine>();
    const float rate = sampleRate;
    const int32_t channels = std::clamp(inputChannelCount, 0, kMaxChannels);
    fresh->channels = channels;
    fresh->internalRate = rate;
    preparedRate = rate;
    impulseChannels = 0;
    channelMismatch = 0;
    preparedChannels.clear();
    if (rate <= 0.0f || channels <= 0)
        return fresh;

    BImpulseFile file;
    const bool loaded = !irPath.isEmpty() && readImpulseFile(irPath, QV::DSP::kMaxImpulseLength, file);
    // Dropping a path that failed makes impulsePath() report none. It also lets setParameters()
    // see a difference when the same path comes again, and so retry the file.
    if (!irPath.isEmpty() && !loaded)
        irPath.clear();
    const int32_t fileChannels = loaded ? int32_t(file.channels.size()) : 0;
    impulseChannels = fileChannels;
    const double fileRate = loaded && file.rate > 0 ? double(file.rate) : double(rate);

    // Internal rate and the rate the shaper takes the impulse to be at.
    double internal = rate;
    double sourceRate = fileRate;
    const float k = sampleRateDecFactor;
    if (k >= 0.0f) {
        // A factor below 1 would run the convolution above the engine rate.
        const double factor = std::max(1.0f, k);
        internal = std::trunc(double(rate) / factor);
        // Without length preservation the file's rate is divided by the same factor as the
        // engine's. At 48 kHz with factor 2, a 48 kHz file is taken as 24 kHz and convolved at 24
        // kHz: it keeps its frame count and sounds twice as long.
        sourceRate = preserveLengthIR ? fileRate : std::round(fileRate / factor);
    } else if (fileRate < rate) {
        static constexpr double kFactors[] = {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 6.0, 8.0};
        // Finds the first divided rate below the file's and steps back one, giving the lowest
        // listed rate that still carries the file's bandwidth. For a 22,050 Hz file at 48 kHz,
        // 24,000 is not below it but 19,200 is, so the internal rate becomes 24,000.
        for (size_t i = 0; i < std::size(kFactors); ++i)
            if (fileRate > rate / kFactors[i]) {
                if (i > 0)
                    internal = std::trunc(double(rate) / kFactors[i - 1]);
                break;
            }
    }
    fresh->internalRate = float(internal);
    const int32_t block = supportedBlockSize(convolutionBlockSize);
    fresh->blockSize = block;

    if (fresh->internalRate != rate) {
        fresh->down = std::make_unique<QV::AB::SampleRateConverter>();
        fresh->up = std::make_unique<QV::AB::SampleRateConverter>();
        if (!fresh->down->setup(rate, fresh->internalRate, uint32_t(channels), 2)
            || !fresh->up->setup(fresh->internalRate, rate, uint32_t(channels), 2)) {
            // Both converters go together, since process() converts only with the pair. Falling
            // back to the engine rate here, before the delay and the shaper use internalRate,
            // keeps them all in agreement.
            fresh->down.reset();
            fresh->up.reset();
            fresh->internalRate = rate;
        } else {
            fresh->downBuffer.assign(size_t(channels) * BIRCEngine::kConverterFrames, 0.0f);
            fresh->wetBuffer.assign(size_t(channels) * BIRCEngine::kConverterFrames, 0.0f);
        }
    }
    if (latencyCompensation && block > 0) {
        // The latency is a count of internal frames, and the dry signal runs at the engine rate. A
        // block of 1,024 at 24 kHz inside a 48 kHz engine needs a delay of 2,048 frames.
        fresh->delayFrames = int32_t(double(rate) / fresh->internalRate * block);
        fresh->delay = std::make_unique<BMultiChannelDelayBuffer>();
        fresh->delay->setSize(fresh->delayFrames + BRenderContext::kScratchFrames + 4, channels);
        if (!fresh->delay->hasFramesAndChannels())
            fresh->delay.reset();
    }
    // Without an impulse the engine has no convolver sets, so the wet signal is silent, while the
    // dry delay made above still works.
    if (!loaded)
        return fresh;

    // The working copy: J channels, channel j reading file channel j mod Ci.
    const int32_t used = fileChannels == 1 || fileChannels == channels ? fileChannels : channels;
    // A stereo file on a four-channel effect is read as 0, 1, 0, 1; a four-channel file on a
    // stereo effect gives only its first two. A mono file is never a mismatch: it stays one
    // channel here and is shared later.
    channelMismatch = used != fileChannels ? 1 : 0;
    std::vector<const float*> working(static_cast<size_t>(used));
    for (int32_t j = 0; j < used; ++j)
        working[size_t(j)] = file.channels[size_t(j % fileChannels)].data();

    QV::DSP::ImpulseShaper shaper;
    shaper.initialise(int32_t(rate), used, BIRCEngine::kConverterFrames);
    shaper.setImpulse(working.data(), file.frames, used, sourceRate);
    shaper.setParameter(QV::DSP::ImpulseShaper::kTargetRate, fresh->internalRate);
    shaper.process();
    using Shaper = QV::DSP::ImpulseShaper;
    shaper.setPartLength(Shaper::early, lengthRatio_ER, 1.0f);
    shaper.setPartFilter(Shaper::early, Shaper::lowPass, freqLowPass_ER);
    shaper.setPartFilter(Shaper::early, Shaper::highPass, freqHighPass_ER);
    shaper.setPartLength(Shaper::late, lengthRatio_LR, 1.0f);
    shaper.setPartFilter(Shaper::late, Shaper::lowPass, freqLowPass_LR);
    shaper.setPartFilter(Shaper::late, Shaper::highPass, freqHighPass_LR);
    shaper.setParameter(Shaper::kAutoGain, autoGain);
    shaper.setParameter(Shaper::kReverse, reverse);
    // A negative value leaves the split point to the shaper. Whichever applies is read back after
    // process(), and impulseMarker() reports it.
    if (er_lr_XPoint >= 0.0f)
        shaper.setParameter(Shaper::kSplitPoint, er_lr_XPoint);
    if (envActive)
        shaper.setEnvelope(envTimes, envLevels, 8);
    shaper.process();
    splitPoint = float(shaper.parameter(Shaper::kSplitPoint));
    // Released only after the shaper's last process() call, because the pointers it was given lead
    // into these samples.
    file = {};

    // Pre-delay zeros in front; the whole cut to what the cores hold.
    const auto pre = int64_t(std::floor(double(fresh->internalRate) * double(preDelay) * 0.001));
    const int64_t shaped = shaper.resultFrames();
    // A negative pre-delay counts as 0. At an internal 24 kHz, 10 ms puts 240 zeros in front, and
    // when the sum passes the limit it is the end of the response that is lost.
    const int64_t length = std::min<int64_t>(std::max<int64_t>(pre, 0) + shaped, QV::DSP::kMaxImpulseLength);
    const int32_t prepared = shaper.resultChannels();
    preparedChannels.assign(size_t(prepared), std::vector<float>(size_t(length), 0.0f));
    for (int32_t c = 0; c < prepared; ++c) {
        const std::vector<float>& from = shaper.result()[size_t(c)];
        const int64_t lead = std::max<int64_t>(pre, 0);
        std::copy_n(from.begin(), std::max<int64_t>(0, std::min<int64_t>(shaped, length - lead)),
                    preparedChannels[size_t(c)].begin() + lead);
        // Taps 400 dB down are silence, and would only breed subnormals.
        for (float& v : preparedChannels[size_t(c)])
            if (std::fabs(v) < kSilentTap)
                v = 0.0f;
    }
    fresh->length = length;

    double energy = 0.0;
    for (const auto& channel : preparedChannels) {
        double e = 0.0;
        for (float v : channel)
            e += double(v) * v;
        // The strongest channel sets one gain for all, which keeps the balance between channels.
        energy = std::max(energy, e);
    }
    // An energy of 2 gives a gain of 0.5. The gain reaches its ceiling of 2 at an energy of 0.125,
    // and below 0.001 it stays at 1, so a nearly empty impulse is not boosted and the division
    // cannot meet 0.
    fresh->gain = energy >= 0.001 ? float(std::min(std::sqrt(1.0 / (2.0 * energy)), 2.0)) : 1.0f;

    // One set per channel pair.
    for (int32_t c = 0, s = 0; c < channels && s < BIRCEngine::kMaxSets && prepared > 0; c += 2, ++s) {
        auto set = std::make_unique<BIRCConvolverSet>();
        const int32_t count = c + 1 < channels ? 2 : 1;
        set->channels = count;
        // The modulo shares prepared channels out again: a mono impulse serves both sides of each
        // pair from channel 0.
        const float* ir[2] = {preparedChannels[size_t(c % prepared)].data(),
                              count > 1 ? preparedChannels[size_t((c + 1) % prepared)].data() : nullptr};
        if (block > 64) {
            set->withLatency = std::make_unique<Convolver_with_Latency>();
            set->withLatency->init();
            set->withLatency->setImpulseResponse(ir, count, length, block, nullptr);
            set->withLatency->prepare(fresh->internalRate, 0, 1);
            set->withLatency->start(false);
        } else {
            // The direct core gets the impulse behind B zeros, so that its
            // output lags as the FFTW core's does.
            std::vector<std::vector<float>> padded(static_cast<size_t>(count));
            const float* longer[2] = {};
            for (int32_t i = 0; i < count; ++i) {
                padded[size_t(i)].assign(size_t(block + length), 0.0f);
                std::copy_n(ir[i], length, padded[size_t(i)].begin() + block);
                longer[i] = padded[size_t(i)].data();
            }
            set->direct = std::make_unique<Convolver>();
            set->direct->init();
            set->direct->setImpulseResponse(longer, count, length + block, nullptr);
            set->direct->prepare(fresh->internalRate, 0, 1);
            set->direct->start(false);
        }
        set->fftw = std::make_unique<Convolver_FFTW>();
        set->fftw->init();
        set->fftw->setImpulseResponse(ir, count, length, block, nullptr);
        set->fftw->prepare(fresh->internalRate, 0, 1);
        set->fftw->start(false);
        fresh->sets[s] = std::move(set);
    }
    return fresh;
}

void BEffectIRC::prepareImpulse() noexcept
{
    // Everything that can fail or take long happens before the swap, so the render thread sees
    // either the whole old engine or the whole new one.
    std::unique_ptr<BIRCEngine> fresh;
    try {
        fresh = build();
    } catch (const std::bad_alloc&) {
        // What could not be had stays out: silence rather than a half engine.
        fresh = std::make_unique<BIRCEngine>();
        fresh->internalRate = sampleRate;
        fresh->channels = inputChannelCount;
        preparedChannels.clear();
    }
    // The only step that changes what the audio thread uses: pointers move.
    auto swapIn = [this, &fresh]() noexcept { engine_.swap(fresh); };
    if (jobs_)
        jobs_->runSync(swapIn);
    else
        swapIn();
    // `fresh` now holds the old engine, freed here.
}

void BEffectIRC::process(BRenderContext& context, bool replace) noexcept
{
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    const int32_t channels = std::clamp(std::min(inputChannelCount, outputChannelCount), 0, kMaxChannels);
    // Moves a tenth of the way to each new block size, so one odd block barely changes the choice
    // below: 512 followed by a block of 256 gives 486.4. The first block sets the average
    // directly.
    averageBlock = averageBlock != 0.0f ? averageBlock + (float(frames) - averageBlock) * 0.1f : float(frames);
    BIRCEngine* e = engine_.get();
    if (reevaluate) {
        reevaluate = 0;
        // At an average block of 512 the limit is 705,600 internal frames, or 16 seconds at 44.1
        // kHz. Without an engine the flag is 0.
        useFFT = e && double(e->length) < double(averageBlock) * kFFTChoiceFactor ? 1 : 0;
    }

    bool dryFromScratch = false;
    // The count is checked because the effect may already have more channels than the running
    // engine was built for, until the swap. The dry signal then goes undelayed for those blocks.
    if (e && e->delay && e->delay->channels >= channels) {
        const float* in[kMaxChannels] = {};
        for (int32_t c = 0; c < channels; ++c)
            in[c] = inputs[c];
        e->delay->write(in, e->delayFrames, frames, true);
        e->delay->read(context.scratch, frames);
        dryFromScratch = true;
    }
    storeDry(context, frames, replace, dryFromScratch);

    int32_t internal = frames;
    const float* convIn[kMaxChannels] = {};
    float* convOut[kMaxChannels] = {};
    // The engine's channel count guards the buffers below, which hold 1,024 floats for each
    // channel it was built with.
    const bool converting = e && e->down && e->up && e->channels >= channels;
    if (converting) {
        internal = int32_t(std::min<uint32_t>(e->down->outputCount(uint32_t(frames)), BIRCEngine::kConverterFrames));
        float* downTo[kMaxChannels] = {};
        for (int32_t c = 0; c < channels; ++c) {
            downTo[c] = e->downBuffer.data() + size_t(c) * BIRCEngine::kConverterFrames;
            convIn[c] = downTo[c];
            convOut[c] = e->wetBuffer.data() + size_t(c) * BIRCEngine::kConverterFrames;
        }
        e->down->process(inputs, uint32_t(frames), downTo, uint32_t(internal), uint32_t(channels));
    } else {
        for (int32_t c = 0; c < channels; ++c) {
            convIn[c] = inputs[c];
            convOut[c] = context.scratch[c];
        }
    }

    for (int32_t c = 0; c < channels; c += 2) {
        const bool pair = c + 1 < channels;
        BIRCConvolverSet* set = e ? e->sets[c / 2].get() : nullptr;
        // A pair that cannot run is still written with zeros, since the gain loop and the
        // up-converter read every output channel afterwards.
        if (!set || !convIn[c] || !convOut[c] || (pair && (!convIn[c + 1] || !convOut[c + 1]))) {
            for (int32_t i = c; i <= c + (pair ? 1 : 0); ++i)
                if (convOut[i])
                    std::fill_n(convOut[i], internal, 0.0f);
            continue;
        }
        set->useFFT = useFFT;
        const bool two = pair && set->channels == 2;
        const float* in[2] = {convIn[c], two ? convIn[c + 1] : nullptr};
        float* out[2] = {convOut[c], pair ? convOut[c + 1] : nullptr};
        set->run(in, out, internal);
        // A set built for a single channel leaves the second output of the pair undefined, so it
        // is silenced here.
        if (pair && !two)
            std::fill_n(convOut[c + 1], internal, 0.0f);
    }
    // The gain (1 when off), and the wet signal's subnormals flushed.
    const float gain = autoGain && e ? e->gain : 1.0f;
    // Runs at the internal rate, before the up-converter, so the converter's filters are not fed
    // subnormal values either.
    for (int32_t c = 0; c < channels; ++c)
        if (float* out = convOut[c])
            for (int32_t i = 0; i < internal; ++i) {
                const float v = out[i] * gain;
                out[i] = std::fabs(v) < kSilentSample ? 0.0f : v;
            }
    if (tail > 0)
        tail = std::max<int64_t>(0, tail - internal);
    if (converting)
        e->up->process(convOut, uint32_t(internal), context.scratch, uint32_t(frames), uint32_t(channels));
    writeOutput(context, frames, replace, false);
}
