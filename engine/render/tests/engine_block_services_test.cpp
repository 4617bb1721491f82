// The engine's render side behind the processing entry: a host block's MIDI
// reaches the engine's input tables, and every sub-block of a long host
// block is rendered into the host's buffers at its offset.
#include "engine/render/engine_block_services.h"

#include "block_render_harness.h"
#include "engine/instrument/tests/process_harness.h"
#include "engine/render/engine_block_render.h"

#include <gtest/gtest.h>

namespace {

class EngineBlockServicesTest : public processtest::ProcessHarness {
protected:
    void SetUp() override
    {
        ProcessHarness::SetUp();
        instrument->setBlockServices(&services);
        instrument->blockRender.renderVoice = &blockrendertest::fakeVoiceRender;
        BBank& rack = instrument->rack();
        rack.outputs.applyEmptyMultiLayout();
        for (int32_t c = 0; c < BBank::kChannels; ++c)
            rack.outputs.physOutMapping[c] = c;
        sampleItem = BSamplePoolItem::create(BPath("/nonexistent/services.wav"));
        ASSERT_NE(sampleItem, nullptr);
        ASSERT_EQ(sampleItem->createAudio(1, 16, 44100.0, 4096), 0);
    }
    void TearDown() override
    {
        instrument.reset();
        BSamplePoolItem::destroy(sampleItem);
        ProcessHarness::TearDown();
    }

    BEngineRenderServices services;
    BSamplePoolItem* sampleItem = nullptr;
};

TEST_F(EngineBlockServicesTest, LongHostBlockIsRenderedSubBlockBySubBlockWithItsMidi)
{
    BVoice* v = instrument->voicePool.allocate();
    ASSERT_NE(v, nullptr);
    v->reset();
    v->sample = sampleItem;
    v->gain = 0.5f;
    v->outputIndex = 0;
    ++instrument->activeVoiceCount;

    queueMidi(10, 0xB2, 7, 99);
    processBlock(1500, 3.0f);

    // Two sub-blocks of 750 frames, each starting the voice's signal anew.
    for (uint32_t i = 0; i < 1500; ++i)
        ASSERT_NEAR(output(0, 0, i), blockrendertest::voiceSignal(*v, int32_t(i % 750)), 1e-6) << i;
    EXPECT_EQ(instrument->maxBlockFrames, 750);
    EXPECT_EQ(instrument->renderFrameCount, 1500);
    EXPECT_EQ(instrument->midiInputTables.controllers[2][7], 99);
}

} // namespace
