/*
 * Checks how effect meter values are gathered during a period and handed to the display. A fake
 * effect feeds the single-value collectors. Their collectValue folds readings into a pending
 * value, and startPeriod makes that value the shown one and begins again from 0.0. The
 * multi-channel collectors instead take sample buffers and write peaks straight into their meters,
 * where startPeriod advances the write index. The last tests cover clearing a collector's key and
 * its membership in a chain.
 */
#include "engine/render/fx_data_collector.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Answers -99.0 for any meter number but the expected one, so a collector that asks for the wrong
// meter cannot reach the value its case expects.
class FakeEffect final : public BFXMeterSource {
public:
    float effectMeterValue(int32_t number) const noexcept override { return number == meterNumber ? value : -99.0f; }
    float limiterGainReduction() const noexcept override { return value; }
    float legacyCompressorLevel() const noexcept override { return value; }

    int32_t meterNumber = -1;
    float value = 0.0f;
};

// One row of the table: the values are collected in order within a single period, and shown is
// what the next startPeriod must reveal.
struct Collected {
    const char* name;
    std::unique_ptr<BFXDataCollFromFX> collector;
    int32_t meterNumber;
    std::vector<float> values;
    float shown;
};

TEST(FXDataCollector, SingleValueCollectorsShowWhatThePeriodBeforeCollected)
{
    // Rows are pushed one at a time because unique_ptr makes them move-only, and an initializer
    // list would have to copy them.
    std::vector<Collected> cases;
    cases.push_back({"bus compressor", std::make_unique<BFXDataCollBusComp>(), 10, {0.7f, 0.4f}, 0.7f});
    cases.push_back({"feedback compressor", std::make_unique<BFXDataCollFBComp>(), 9, {0.7f, 0.4f}, 0.7f});
    // The lowest value sits in the middle, so keeping the first (-3.0) or the last (-1.0) would
    // fail.
    cases.push_back({"limiter", std::make_unique<BFXDataCollLimiter>(), -1, {-3.0f, -6.0f, -1.0f}, -6.0f});
    // Collection starts from 0.0: a limiter never shows more than that.
    cases.push_back({"limiter above 0", std::make_unique<BFXDataCollLimiter>(), -1, {0.5f}, 0.0f});
    // 0.05 × |20 × log10(0.1)| = 1.0; no level at all is limited to 20 dB.
    cases.push_back({"legacy compressor", std::make_unique<BFXDataCollLegacyComp>(), -1, {0.1f}, 1.0f});
    // Collecting silence differs from collecting nothing: this row shows 20.0, while the empty
    // period below shows 0.0.
    cases.push_back({"legacy compressor silent", std::make_unique<BFXDataCollLegacyComp>(), -1, {0.0f}, 20.0f});
    for (Collected& c : cases) {
        FakeEffect effect;
        effect.meterNumber = c.meterNumber;
        EXPECT_FALSE(c.collector->isMultiChannel());
        for (float v : c.values) {
            effect.value = v;
            c.collector->collectValue(effect);
        }
        EXPECT_EQ(c.collector->shownValue(), 0.0f) << c.name; // not before the period ends
        c.collector->startPeriod();
        EXPECT_NEAR(c.collector->shownValue(), c.shown, 1e-5f) << c.name;
        c.collector->startPeriod();
        EXPECT_EQ(c.collector->shownValue(), 0.0f) << c.name; // an empty period
        c.collector->startPeriod();
        EXPECT_EQ(c.collector->shownValue(), 0.0f) << c.name;
    }
}

TEST(FXDataCollector, SendLevelsGoIntoOneMeterAndPannerOutputsIntoOneEach)
{
    const float a[] = {0.1f, -0.2f};
    const float b[] = {0.6f, 0.0f};
    const float c[] = {-0.3f, 0.1f};
    const float d[] = {0.2f, 0.05f};
    const float* buffers[] = {a, b, c, d};

    BFXDataCollSendLevels sends;
    EXPECT_TRUE(sends.isMultiChannel());
    sends.collectChannels(7, 4, 2, 1.0f, buffers);
    EXPECT_FLOAT_EQ(sends.meters[7].levels[0], 0.6f); // the joint peak
    for (int32_t m = 0; m < BFXDataCollSendLevels::kMeterCount; ++m) {
        if (m != 7) {
            EXPECT_EQ(sends.meters[m].ringCleared, 1) << m;
        }
    }
    EXPECT_EQ(sends.meters[7].writeIndex, 0u); // collecting does not advance

    BFXDataCollSurroundPanner panner;
    // Peaks are absolute and scaled by the 0.5 gain: channel b gives 0.6 × 0.5 = 0.3 and channel c
    // gives |-0.3| × 0.5 = 0.15.
    panner.collectChannels(9, 4, 2, 0.5f, buffers); // the meter number is not used
    EXPECT_FLOAT_EQ(panner.meters[0].levels[0], 0.1f);
    EXPECT_FLOAT_EQ(panner.meters[1].levels[0], 0.3f);
    EXPECT_FLOAT_EQ(panner.meters[2].levels[0], 0.15f);
    EXPECT_FLOAT_EQ(panner.meters[3].levels[0], 0.1f);
    EXPECT_EQ(panner.meters[4].ringCleared, 1);

    panner.startPeriod();
    // Meters that got no channel advance too, which keeps the indices in step.
    for (const BPeakMeter& m : panner.meters)
        EXPECT_EQ(m.writeIndex, 1u);
}

TEST(FXDataCollector, UnbindClearsTheKey)
{
    BFXDataCollBusComp collector;
    collector.address = 8192;
    collector.location1 = collector.location2 = collector.location3 = 2;
    collector.effectType = kFXTypeBusCompressor;
    collector.unbind();
    for (int32_t word : {collector.address, collector.location1, collector.location2, collector.location3,
                         collector.effectType})
        EXPECT_EQ(word, -1);
}

int32_t chainLength(const BFXMeterChain& chain)
{
    int32_t n = 0;
    chain.forEach([&](BFXDataCollector&) { ++n; });
    return n;
}

TEST(FXDataCollector, ACollectorLeavesItsRingWhenDestroyedAndTheChainHeadUnlinksTheRest)
{
    BFXMeterChain chain;
    EXPECT_TRUE(chain.isEmpty());
    // Declared after the chain, so destroyed before it, even when a failed ASSERT leaves the test
    // early with collectors still linked.
    BFXDataCollLimiter first, last;
    auto middle = std::make_unique<BFXDataCollFBComp>();
    // The newest link is visited first, so linking in reverse gives the order first, middle, last.
    chain.link(last);
    chain.link(*middle);
    chain.link(first);
    chain.link(first); // linked already: nothing
    ASSERT_EQ(chainLength(chain), 3);
    // Destroying a linked collector must join its neighbours, or the next walk would step into
    // freed memory.
    middle.reset();
    EXPECT_EQ(chainLength(chain), 2);
    EXPECT_TRUE(first.isLinked());
    EXPECT_TRUE(last.isLinked());
    std::vector<BFXDataCollector*> order;
    chain.forEach([&](BFXDataCollector& c) { order.push_back(&c); });
    EXPECT_EQ(order, (std::vector<BFXDataCollector*>{&first, &last}));

    chain.unlinkAll();
    EXPECT_TRUE(chain.isEmpty());
    EXPECT_FALSE(first.isLinked());
    EXPECT_FALSE(last.isLinked());
}

} // namespace
