// The voice start's binding of morph effects to the voice's zone and map
// element, and the source module's modulation inputs.
#include "engine/effects/effect_dyx.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/sourcemodes/source_modes.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_morph_binding.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs bindMorphEffects on a voice in a one-zone engine and checks which map element the voice's
// morph effects end up with. The fixture links three elements, low, middle and high, whose x
// ranges do not overlap, so the selected pointer tells which x the binding arrived at. A test
// hangs that chain in maps through addMap, gives the effects a map id, binds, and then reads the
// effects' fields. The last test needs no engine: it connects and disconnects the modulation
// inputs of a BToneMachine.
constexpr int32_t kMorphClass = 0x40500;

class MorphBindingTest : public enginetest::OneZoneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(setUpZone("/tmp/morph.wav", 100));
        voice.address = 0;
        voice.groupIndex = 0;
        voice.zoneIndex = 0;
        for (int32_t k = 0; k < 2; ++k) {
            effectObjects[k] = std::make_unique<BEffectDYX<1>>();
            effectObjects[k]->classId = kMorphClass;
            effectObjects[k]->setSampleRate(44100.0f);
            // The voice gets a bare pointer while the fixture keeps ownership. The effects sit in
            // slots 2 and 3, so a slot number counted from the first effect would not match.
            voice.effectCopies[2 + k] = effectObjects[k].get();
        }
        // A morph object under another class id stands for another class.
        otherObject = std::make_unique<BEffectDYX<1>>();
        otherObject->classId = 0x40800;
        otherObject->setSampleRate(44100.0f);
        voice.effectCopies[5] = otherObject.get();

        low.low = 0.0f;
        low.high = 0.3f;
        // ownLayer and layers are paired as A and A, B and A, A and B over the three elements, so
        // swapping the two pointers shows up for middle and high.
        low.ownLayer = &layerA;
        low.layers = &layerA;
        low.next = &middle;
        middle.low = 0.4f;
        middle.high = 0.6f;
        middle.ownLayer = &layerB;
        middle.layers = &layerA;
        middle.next = &high;
        high.low = 0.7f;
        high.high = 1.0f;
        high.ownLayer = &layerA;
        high.layers = &layerB;
    }
    void TearDown() override
    {
        // The reference makes this empty the voice's own slots. It runs before the resets below,
        // which would otherwise leave the voice pointing at destroyed effects.
        for (BSoundObj*& copy : voice.effectCopies)
            copy = nullptr;
        // A failed assertion ends SetUp early, so there may be no program here. The maps refer to
        // elements that belong to the fixture.
        if (program)
            program->morphMaps.clear();
        effectObjects[0].reset();
        effectObjects[1].reset();
        otherObject.reset();
        OneZoneEngineTest::TearDown();
    }
    // A map of `type` with id `id` whose cells hold the three elements
    // under `key`.
    DyxMorphCells& addMap(int32_t type, int32_t id, int32_t key)
    {
        BDyxMorphMap map;
        map.type = type;
        map.id = id;
        auto cells = std::make_unique<DyxMorphCells>();
        // Only the head is added; middle and high are reached through next.
        cells->addEntry(key, &low);
        // Taken before the move: moving the unique_ptr hands over ownership but leaves the cells
        // at the same address.
        DyxMorphCells& held = *cells;
        map.setCells(std::move(cells));
        program->morphMaps.push_back(std::move(map));
        return held;
    }

    BEffectDYX<1>& effect(int32_t k) { return *effectObjects[k]; }

    BVoice voice;
    std::unique_ptr<BEffectDYX<1>> effectObjects[2], otherObject;
    DyxLayerNode layerA, layerB;
    DyxMorphElement low, middle, high;
};

TEST_F(MorphBindingTest, BindsTheVoiceAndSelectsTheMapElement)
{
    DyxMorphCells& byController = addMap(BDyxMorphMap::kVelocity, 4, 60);
    // This map's key combines both numbers passed to the bind, 60 * 128 + 100 = 7780, while the
    // first map is keyed by 60 alone.
    DyxMorphCells& byZone = addMap(BDyxMorphMap::kArticulation, 9, 60 * 128 + 100);
    // The voice's zone 0 stands second of two, which gives x = 0.75. Standing first it would give
    // 0.25 and select low.
    byZone.zones = {5, 0};
    // The x values trace as follows: 0.5 lies in middle's 0.4 to 0.6, 0.2 in low's 0 to 0.3, and
    // 0.75 in high's 0.7 to 1.
    struct Case {
        const char* what;
        int32_t mapIndex;
        float controllerValue; // < 0: the zone has none
        const DyxMorphElement* selected;
    } cases[] = {
        {"no map", -1, -1.0f, nullptr},
        {"type 1 without a controller value: x = 0.5", 4, -1.0f, &middle},
        {"type 1 at the zone's controller value", 4, 0.2f, &low},
        {"type 2 by the zone's place: (1 + 0.5) / 2", 9, -1.0f, &high},
        {"a map id the program does not have", 12, -1.0f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        byController.clear();
        if (c.controllerValue >= 0.0f)
            byController.setControllerValue(0, c.controllerValue);
        byController.addEntry(60, &low);
        for (auto& fx : effectObjects) {
            // Without the reset, an element selected in the previous case could pass for a result
            // of this one.
            fx->reset();
            fx->morphMapIndex = c.mapIndex;
        }
        BEffectDYX<1>& other = *otherObject;
        other.reset();
        // Map 4 exists, so if this effect stays unselected the reason is its class id and not a
        // missing map.
        other.morphMapIndex = 4;
        bindMorphEffects(*engine, *program, voice, 60, 100);
        for (int32_t k = 0; k < 2; ++k) {
            // The display fields and the zone index are expected in all cases, even where no
            // element is selected.
            EXPECT_EQ(effect(k).display, engine->dyxResponse);
            EXPECT_EQ(effect(k).displayInstrument, 0);
            EXPECT_EQ(effect(k).displayGroup, 0);
            EXPECT_EQ(effect(k).displaySlot, 2 + k);
            EXPECT_EQ(effect(k).zoneIndex, 0);
            EXPECT_EQ(effect(k).selectedElement, c.selected);
            EXPECT_EQ(effect(k).ownLayer, c.selected ? c.selected->ownLayer : nullptr);
            EXPECT_EQ(effect(k).layers, c.selected ? c.selected->layers : nullptr);
        }
        EXPECT_EQ(other.displaySlot, -1) << "another class is not touched";
        EXPECT_EQ(other.selectedElement, nullptr);
    }

    // A zone the program does not have selects nothing.
    voice.zoneIndex = 7;
    // For zone 0 this map gives middle when there is no controller value, so the zone index is
    // what rules out a selection. The index itself is still copied to the effect.
    effect(0).morphMapIndex = 4;
    bindMorphEffects(*engine, *program, voice, 60, 100);
    EXPECT_EQ(effect(0).selectedElement, nullptr);
    EXPECT_EQ(effect(0).zoneIndex, 7);
}

TEST(SourceModuleInputs, ConnectingSetsTheFlagForGood)
{
    BToneMachine module;
    // The checks compare addresses: the module keeps the pointer, so the array has to outlive the
    // connection.
    const float values[32] = {};
    EXPECT_EQ(module.modulated, 0);
    setModulationInputLow(module, 3, values);
    EXPECT_EQ(module.modulationInputs[3], values);
    EXPECT_EQ(module.modulated, 1);
    // High inputs follow the low ones in the same array, offset by 8: high input 2 lands at 8 + 2
    // = 10.
    setModulationInputHigh(module, 2, values);
    EXPECT_EQ(module.modulationInputs[10], values);
    // Index 8 is within the array but belongs to the high inputs, so the low setter must leave it
    // alone.
    setModulationInputLow(module, 8, values); // no such low input
    EXPECT_EQ(module.modulationInputs[8], nullptr);
    setModulationInputLow(module, 3, nullptr);
    setModulationInputHigh(module, 2, nullptr);
    EXPECT_EQ(module.modulationInputs[3], nullptr);
    EXPECT_EQ(module.modulated, 1) << "disconnecting the last input leaves the flag set";
}

} // namespace
