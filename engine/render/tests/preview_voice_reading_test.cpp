// The preview voice the audio thread starts reads its sample: the frames
// of the request's range, from its start to its end, then it ends.
#include "engine/render/engine_block_neighbours.h"
#include "engine/voices/tests/reader_rig.h"

#include <gtest/gtest.h>

namespace {

class PreviewVoiceReading : public voicestest::ReaderRig {
protected:
    void TearDown() override
    {
        while (BVoice* v = engine->voicePool.inUseHead())
            engine->freeVoice(*v);
        engine->previewZone.sample = nullptr; // the rig's sample, only borrowed
        ReaderRig::TearDown();
    }
};

TEST_F(PreviewVoiceReading, PlaysTheRequestedFramesFromStartToEnd)
{
    ASSERT_TRUE(engine->resizeVoicePool(16));
    ASSERT_TRUE(engine->resizeBlockBufferRing(2));
    makeSample(1, 32, 4096);
    fillFloat([](int32_t, int32_t i) { return double(i); });
    engine->previewZone.sample = sample;
    engine->previewRequest.startFrame = 100;
    engine->previewRequest.endOffset = 300 - 4096;
    engine->previewRunState = BPreviewRequest::kStartNow;
    engine->updatePreview();
    ASSERT_EQ(engine->previewRunState.load(), BPreviewRequest::kPlaying);
    BVoice* v = engine->voicePool.inUseHead();
    ASSERT_NE(v, nullptr);

    fillChannelBuffers(-1.0f);
    renderSamplerVoice(*engine, context, *v, nullptr, nullptr, 512, nullptr);
    for (int32_t j = 0; j < 200; ++j)
        ASSERT_FLOAT_EQ(out(0, j), float(100 + j)) << "frame " << j;
    EXPECT_EQ(v->fadeState, BVoice::kFadeFinished) << "the voice ends at frame 300";
    for (int32_t j = 200; j < 512; ++j)
        ASSERT_FLOAT_EQ(out(0, j), 0.0f) << "nothing past the end, frame " << j;
}

} // namespace
