#pragma once
// A voice playing an in-memory float sample through a source-mode object
// the test owns (voicestest::ReaderRig with the mode as the voice's copy),
// rendered block by block through the render glue into one long buffer.

#include "engine/sourcemodes/source_modes.h"
#include "engine/voices/modes/source_mode_render.h"
#include "engine/voices/tests/reader_rig.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace voicestest {

class ModeRig : public ReaderRig {
protected:
    void SetUp() override
    {
        ReaderRig::SetUp();
        context.threadIndex = 0;
        for (int32_t c = 0; c < BRenderContext::kScratchChannels; ++c)
            context.scratch[c] = engine->voiceBuffersB[0][c];
    }

    // A mono float sample of `frames` frames at 44.1 kHz, value f(i).
    template <class F>
    void makeMonoSample(int32_t frames, F f)
    {
        makeSample(1, 32, frames);
        fillFloat([&](int32_t, int32_t i) { return f(i); });
    }
    // The voice plays `mode`, started at `position`.
    void attach(BMachineBase& mode, double position = 0.0)
    {
        voice->sourceModeCopy = &mode;
        mode.start(position);
    }
    BMachineScratch scratch()
    {
        BMachineScratch s;
        s.engine = engine.get();
        s.context = &context;
        for (int32_t c = 0; c < 16; ++c)
            s.buffers[c] = engine->voiceBuffersB[0][c];
        return s;
    }
    // Renders `total` frames in blocks of `block` through the glue of
    // `subtype`; channel 0 of every block appended to `out`.
    void renderGlue(int32_t subtype, int32_t total, std::vector<float>& out, int32_t block = 512)
    {
        for (int32_t done = 0; done < total; done += block) {
            const int32_t n = std::min(block, total - done);
            playSourceModeVoice(*engine, context, *voice, subtype, nullptr, nullptr, n);
            out.insert(out.end(), channel(0), channel(0) + n);
        }
    }
};

inline double rms(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(v[i]) * double(v[i]);
    return std::sqrt(sum / double(to - from));
}

} // namespace voicestest
