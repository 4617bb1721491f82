// An instrument whose insert bus and group hold the DSP-core effects (the
// transient designer, the feedback compressor, the console equaliser and
// the bus compressor) loads with every slot filled by its effect, the
// settings of the file applied.

#include "engine/effects/effect_core_effects.h"
#include "engine/model/group.h"
#include "engine/patchio/tests/save_load_fixture.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <gtest/gtest.h>

namespace {

using containertest::pathOf;
using CoreEffectsLoadTest = containertest::SaveLoadTreeTest;

// Four positions of `blocks` with kinds 22 to 25 and settings of their own.
template <class Blocks>
void fillCoreKinds(Blocks& blocks)
{
    blocks.resetSlot(0)->type = BParFX::kTrans;
    blocks.slot(0)->trans.input = 1.0f;
    blocks.resetSlot(1)->type = BParFX::kFBComp;
    blocks.slot(1)->fbComp.ratio = 0.75f;
    blocks.resetSlot(2)->type = BParFX::kSSLGEQ;
    blocks.slot(2)->sslGEQ.highGain = 0.9f;
    blocks.resetSlot(3)->type = BParFX::kSSLGBusComp;
    blocks.slot(3)->sslGBusComp.ratio = 1.0f;
}

template <class Get>
void expectCoreKinds(Get object, bool bus)
{
    auto* trans = dynamic_cast<BEffectTrans*>(object(0));
    ASSERT_NE(trans, nullptr);
    EXPECT_EQ(trans->getParameter(2), 1.0f);
    auto* fb = dynamic_cast<BEffectFBCompBase*>(object(1));
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(dynamic_cast<BEffectFBCompSC*>(fb) != nullptr, bus) << "the side-chain form in a bus";
    EXPECT_EQ(fb->getParameter(4), 0.75f);
    EXPECT_FLOAT_EQ(fb->core.ratio(), 15.25f);
    auto* eq = dynamic_cast<BEffectSSLGEQ*>(object(2));
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(eq->getParameter(0), 0.9f);
    BEffectBase* busComp = object(3);
    ASSERT_NE(busComp, nullptr);
    EXPECT_EQ(dynamic_cast<BEffectSSLGBusCompSC*>(busComp) != nullptr, bus);
    EXPECT_EQ(dynamic_cast<BEffectSSLGBusComp*>(busComp) != nullptr, !bus);
}

TEST_F(CoreEffectsLoadTest, EveryCoreKindLoadsIntoAFilledSlot)
{
    BProgram& p = makeProgram(128);
    p.name = "Cores";
    const int32_t zone = p.addZone(0, nullptr);
    loader.loadZoneSample(p, *p.zone(zone), pathOf("/s/a.wav"), nullptr, false);
    fillCoreKinds(p.insertBus.effectBlocks);
    fillCoreKinds(p.group(0)->insertEffects);
    const auto file = dir / "Cores.zqi";
    ASSERT_EQ(save(file, 1), 0);

    ASSERT_EQ(LoadPatchFile(*engine, 3 * 128, -1, pathOf(file), true, false, false, false, false, nullptr), 0);
    BProgram* loaded = engine->rack().program(3 * 128);
    ASSERT_NE(loaded, nullptr);
    expectCoreKinds([&](int32_t p) { return loaded->insertBus.effectObject(p); }, true);
    BGroup& group = *loaded->group(0);
    expectCoreKinds([&](int32_t p) { return static_cast<BEffectBase*>(group.effectObjects[p].object); }, false);
}

} // namespace
