// Meter collectors attached for the effect panels: one per place, shared
// and counted, linked into the chain the renderer walks for that place,
// reused once free; the output section rebinds the engine's own.
#include "engine/render/meter_attach.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/render/fx_data_collector.h"

#include <gtest/gtest.h>

namespace {

// Attaches meter collectors to one instrument and to the output section, then checks how they are
// counted, chained, reused and read. An attach looks for the key of address, three locations and
// effect kind: a match gains a user, otherwise a free collector of the same kind and chain is
// rebound, otherwise a new one is appended to the program's list. Releasing lowers the count but
// leaves the collector listed and linked, which is what makes later reuse possible. Output section
// addresses bypass the program and rebind collectors that the engine holds itself. The fixture
// creates the instrument before each test, and the helpers report which chain holds a collector.
class MeterAttachTest : public enginetest::OneEngineTest {
protected:
    // The base set-up runs first because the instrument is created in the engine it provides. The
    // address 3 * 128 + 1 is 385, number 1 of rack slot 3.
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(3 * 128 + 1);
        ASSERT_NE(program, nullptr);
        address = program->address;
    }
    // Compares addresses, not keys, so two collectors bound to the same place are still told
    // apart.
    static bool inChain(const BFXMeterChain& chain, const BFXDataCollector* c)
    {
        bool found = false;
        chain.forEach([&](BFXDataCollector& at) { found = found || &at == c; });
        return found;
    }
    // Returns the index of the first of the program's four chains that holds the collector, or -1
    // when it is in none, so a collector that was never linked fails a comparison with any tap
    // constant.
    int32_t chainOf(const BFXDataCollector* c) const
    {
        for (int32_t i = 0; i < 4; ++i)
            if (inChain(program->collectorChains[i], c))
                return i;
        return -1;
    }

    BProgram* program = nullptr;
    int32_t address = -1;
};

TEST_F(MeterAttachTest, EachPlaceGetsOneCountedCollectorInTheChainItsEffectIsWalkedFrom)
{
    // The expected chain follows from the location: a group of 0 or more selects the group chain
    // even when the bus is -2, as in the sixth case. Without a group, a bus of 0 or more selects
    // the bus chain, -1 the insert chain, and -2 or -3 the send chain.
    struct Case {
        void (*attach)(BEngine&, int32_t, int32_t, int32_t, int32_t) noexcept;
        int32_t group, bus, slot, kind, chain;
    };
    const Case cases[] = {
        {attachLimiterMeter, 2, -1, 4, kFXTypeLimiter, BProgram::kGroupInsertTaps},
        {attachBusCompMeter, -1, 5, 1, kFXTypeBusCompressor, BProgram::kBusTaps},
        {attachFeedbackCompMeter, -1, -1, 0, kFXTypeFeedbackCompressor, BProgram::kInsertTaps},
        {attachSendLevelsMeter, -1, -2, 3, kFXTypeSendLevels, BProgram::kSendTaps},
        {attachSurroundPannerMeter, 0, -1, 7, kFXTypeSurroundPanner, BProgram::kGroupInsertTaps},
        {attachLimiterMeter, 0, -2, 6, kFXTypeLimiter, BProgram::kGroupInsertTaps},
        {attachBusCompMeter, -1, -3, 2, kFXTypeBusCompressor, BProgram::kSendTaps},
    };
    // No collector is free during the loop, since each ends its round with two users. The list
    // must therefore grow by exactly one per case, even where a kind comes up a second time.
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        c.attach(*engine, address, c.group, c.bus, c.slot);
        c.attach(*engine, address, c.group, c.bus, c.slot);
        ASSERT_EQ(program->meterCollectors.size(), ++expected) << "the second panel shares the collector";
        // New collectors are appended, so the last entry is the one this case made.
        const BFXDataCollector* made = program->meterCollectors.back();
        EXPECT_EQ(made->useCount, 2);
        EXPECT_EQ(made->effectType, c.kind);
        EXPECT_EQ(made->address, address);
        EXPECT_EQ(made->location1, c.group);
        EXPECT_EQ(made->location2, c.bus);
        EXPECT_EQ(made->location3, c.slot);
        EXPECT_EQ(chainOf(made), c.chain);
    }
    // The panels' readers find them (they answer -1 without a collector).
    float sends[25];
    float surround[16];
    EXPECT_EQ(engine->copySendLevelsMeters(address, -1, -2, 3, sends), 0);
    // Slot 4 differs from the registered key in the slot alone, which is enough for the reader to
    // find nothing.
    EXPECT_EQ(engine->copySendLevelsMeters(address, -1, -2, 4, sends), -1);
    EXPECT_EQ(engine->copySurroundMeters(address, 0, -1, 7, surround), 0);
}

TEST_F(MeterAttachTest, AFreeCollectorIsTakenOverOnlyForAPlaceOfItsChain)
{
    // Group 3 puts this collector in the group insert chain, and the takeovers below are judged
    // against that chain.
    attachBusCompMeter(*engine, address, 3, -1, 0);
    ASSERT_EQ(program->meterCollectors.size(), 1u);
    BFXDataCollector* first = program->meterCollectors[0];
    first->useCount = 0; // its panel went away

    attachBusCompMeter(*engine, address, -1, 2, 0);
    ASSERT_EQ(program->meterCollectors.size(), 2u) << "a bus place does not take a group chain's collector";
    attachLimiterMeter(*engine, address, 5, -1, 1);
    ASSERT_EQ(program->meterCollectors.size(), 3u) << "nor does another kind";

    // Same kind and same chain as the free collector, so it is rebound in place: group 3 becomes
    // 5, slot 0 becomes 2, and the count goes from 0 to 1. The list stays at three.
    attachBusCompMeter(*engine, address, 5, -1, 2);
    ASSERT_EQ(program->meterCollectors.size(), 3u);
    EXPECT_EQ(first->location1, 5);
    EXPECT_EQ(first->location3, 2);
    EXPECT_EQ(first->useCount, 1);
    EXPECT_EQ(chainOf(first), BProgram::kGroupInsertTaps);

    // The insert chain and the send positions are walked apart: a free send
    // collector never serves an insert place, nor the other way round.
    attachLimiterMeter(*engine, address, -1, -2, 0);
    // The limiter attached for group 5 still has a user, so this send place got a fourth collector
    // of its own.
    BFXDataCollector* send = program->meterCollectors.back();
    ASSERT_EQ(chainOf(send), BProgram::kSendTaps);
    send->useCount = 0;
    attachLimiterMeter(*engine, address, -1, -1, 0);
    ASSERT_EQ(program->meterCollectors.size(), 5u);
    BFXDataCollector* insert = program->meterCollectors.back();
    EXPECT_EQ(chainOf(insert), BProgram::kInsertTaps);
    EXPECT_EQ(send->location2, -2) << "the free send collector keeps its place";
    // The send collector is the one free limiter at this point, and position -3 is walked from the
    // same chain as -2, so the key changes while the link stays valid.
    attachLimiterMeter(*engine, address, -1, -3, 4);
    EXPECT_EQ(program->meterCollectors.size(), 5u) << "another send place takes it over";
    EXPECT_EQ(send->location2, -3);
    EXPECT_EQ(chainOf(send), BProgram::kSendTaps);
}

TEST_F(MeterAttachTest, TheOutputSectionRebindsTheEnginesOwnCollectors)
{
    const int32_t strip = kOutputSectionAddress + 2;
    attachLimiterMeter(*engine, strip, -1, -1, 1);
    // The second attach overwrites the first, as the engine has a single limiter collector: the
    // last strip attached is the one it is bound to.
    attachLimiterMeter(*engine, strip + 1, -1, -1, 0);
    EXPECT_EQ(engine->limiterCollector.address, strip + 1);
    EXPECT_EQ(engine->limiterCollector.location3, 0);
    EXPECT_EQ(engine->limiterCollector.effectType, kFXTypeLimiter);
    EXPECT_EQ(engine->limiterCollector.useCount, 0) << "the engine's collectors are not counted";
    EXPECT_TRUE(inChain(engine->meterChain, &engine->limiterCollector));

    attachBusCompMeter(*engine, strip, -1, -1, 3);
    attachFeedbackCompMeter(*engine, strip, -1, -1, 4);
    EXPECT_EQ(engine->busCompCollector.location3, 3);
    EXPECT_EQ(engine->fbCompCollector.location3, 4);

    // No collector of these kinds serves the output section, and an empty
    // slot registers nothing.
    attachSendLevelsMeter(*engine, strip, -1, -1, 0);
    attachSurroundPannerMeter(*engine, strip, -1, -1, 0);
    // Slot 9 holds no program, so there is no list to register a collector in.
    attachLimiterMeter(*engine, 9 * 128, -1, -1, 0);
    EXPECT_TRUE(program->meterCollectors.empty());
    // The limiter was attached twice but counts once here. A second link of the same node would
    // give a wrong total, or damage the chain.
    int32_t linked = 0;
    engine->meterChain.forEach([&](BFXDataCollector&) { ++linked; });
    EXPECT_EQ(linked, 3);
}

TEST_F(MeterAttachTest, AReleasedCollectorStaysListedAndIsFoundAgainByItsKey)
{
    attachSendLevelsMeter(*engine, address, 1, -1, 2);
    attachSendLevelsMeter(*engine, address, 1, -1, 2);
    ASSERT_EQ(program->meterCollectors.size(), 1u);
    BFXDataCollector* shared = program->meterCollectors[0];
    EXPECT_EQ(shared->useCount, 2);

    // Two releases balance the two attaches. The count reaches 0, yet the key is kept.
    releaseMeterCollector(*engine, address, 1, -1, 2, kFXTypeSendLevels);
    releaseMeterCollector(*engine, address, 1, -1, 2, kFXTypeSendLevels);
    EXPECT_EQ(shared->useCount, 0);
    // Neither the wrong slot nor the wrong kind matches, so the count must not drop below 0.
    releaseMeterCollector(*engine, address, 1, -1, 3, kFXTypeSendLevels); // no such key
    releaseMeterCollector(*engine, address, 1, -1, 2, kFXTypeLimiter);
    EXPECT_EQ(shared->useCount, 0);
    EXPECT_EQ(findMeterCollector(*engine, address, 1, -1, 2, kFXTypeSendLevels), shared) << "still bound";
    EXPECT_EQ(chainOf(shared), BProgram::kGroupInsertTaps) << "still linked";
    float values[25];
    EXPECT_EQ(engine->readSendLevelsMeters(address, 1, -1, 2, values), 0);

    // The key still matches, so the same collector goes from 0 users back to 1 and nothing is
    // added.
    attachSendLevelsMeter(*engine, address, 1, -1, 2);
    ASSERT_EQ(program->meterCollectors.size(), 1u);
    EXPECT_EQ(shared->useCount, 1);

    // Of two collectors with one key, the one registered first answers.
    attachSendLevelsMeter(*engine, address, 4, -1, 0);
    ASSERT_EQ(program->meterCollectors.size(), 2u);
    BFXDataCollector* second = program->meterCollectors[1];
    // Two equal keys cannot come from attaching, which would share the first collector, so the
    // second one's key is rewritten by hand.
    second->location1 = 1;
    second->location3 = 2;
    EXPECT_EQ(findMeterCollector(*engine, address, 1, -1, 2, kFXTypeSendLevels), shared);
    // Release uses the same first match as the lookup: the first collector drops from 1 to 0 and
    // the second keeps its user.
    releaseMeterCollector(*engine, address, 1, -1, 2, kFXTypeSendLevels);
    EXPECT_EQ(shared->useCount, 0);
    EXPECT_EQ(second->useCount, 1);
}

TEST_F(MeterAttachTest, SingleValuesComeFromTheInstrumentsCollectorOrTheEnginesOwn)
{
    // The values form a pair and the low bit of the index selects the current one, so the test
    // writes where the reader will look.
    engine->limiterCollector.values[engine->limiterCollector.index & 1] = -4.5f;
    engine->busCompCollector.values[engine->busCompCollector.index & 1] = 3.0f;
    const int32_t strip = kOutputSectionAddress + 1;
    EXPECT_EQ(engine->limiterGainReduction(strip, 0, 0, 0), -4.5f) << "whatever the key";
    EXPECT_EQ(engine->busCompGainReduction(strip + 5, -1, -1, 1), 3.0f);
    EXPECT_EQ(engine->fbCompGainReduction(strip, -1, -1, 1), 0.0f);
    // A release on the output section leaves the uncounted collector at 0 instead of taking it to
    // -1.
    releaseMeterCollector(*engine, strip, -1, -1, 0, kFXTypeLimiter);
    EXPECT_EQ(engine->limiterCollector.useCount, 0);

    EXPECT_EQ(engine->busCompGainReduction(address, -1, 2, 0), 0.0f) << "not registered";
    attachBusCompMeter(*engine, address, -1, 2, 0);
    // The list holds base pointers. The cast gives access to the values and also proves that the
    // attach built the bus compressor class.
    auto* own = dynamic_cast<BFXDataCollBusComp*>(program->meterCollectors.at(0));
    ASSERT_NE(own, nullptr);
    own->values[own->index & 1] = 7.25f;
    EXPECT_EQ(engine->busCompGainReduction(address, -1, 2, 0), 7.25f);
    EXPECT_EQ(engine->limiterGainReduction(address, -1, 2, 0), 0.0f) << "another kind";
}

} // namespace
