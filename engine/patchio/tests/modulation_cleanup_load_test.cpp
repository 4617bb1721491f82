// Loading an instrument runs the modulation clean-up: assignments to effect
// slots and modulators the file does not hold are gone after the load (and
// from the file saved again), while an instrument without any loads and
// saves back unchanged.

#include "engine/model/instrument_refresh.h"
#include "engine/patchio/tests/save_load_fixture.h"
#include "engine/patchio/tests/saved_patch_support.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using containertest::pathOf;

class ModulationCleanupLoadTest : public containertest::SaveLoadTreeTest {
protected:
    // An instrument at slot 1 whose group has an LFO on effect slot 3's
    // cutoff (with `slot3` the slot holds a filter), a second LFO on the
    // volume and slot 3, and a MIDI controller on the first LFO's speed.
    BProgram& instrumentWithLfos(bool slot3)
    {
        BProgram& p = makeProgram(128);
        p.name = "Cleanup";
        const int32_t zone = p.addZone(0, nullptr);
        loader.loadZoneSample(p, *p.zone(zone), pathOf("/s/a.wav"), nullptr, false);
        BGroup& g = *p.group(0);
        if (slot3)
            g.insertEffects.resetSlot(3)->type = BParFX::kFilter;
        BParInternalMod& first = *g.internalModulators.resetSlot(0);
        first.type = BParInternalMod::kLFO;
        first.targetCount = 1;
        first.targets[0].destination = 24;
        first.targets[0].objectIndex = 3;
        BParInternalMod& second = *g.internalModulators.resetSlot(1);
        second.type = BParInternalMod::kLFO;
        second.targetCount = 2;
        second.targets[0].destination = 2;
        second.targets[1].destination = 31;
        second.targets[1].objectIndex = 3;
        BParExternalMod& wheel = *g.externalModulators.resetSlot(0);
        wheel.sourceType = BParExternalMod::kExternalSource;
        wheel.source = BParExternalMod::kMidiController;
        wheel.ccNumber = 1;
        wheel.targetCount = 1;
        wheel.targets[0].destination = 19;
        wheel.targets[0].objectIndex = 0;
        return p;
    }
    // Loads into `slot`; `cleanUp` false reads the file as it stands, with
    // the loader's modulation clean-up left out.
    BProgram* load(const fs::path& file, int32_t slot, bool cleanUp = true)
    {
        if (!cleanUp)
            engine->setRefreshServices(&withoutCleanup);
        EXPECT_EQ(LoadPatchFile(*engine, slot * 128, -1, pathOf(file), true, false, false, false, false, nullptr), 0);
        engine->setRefreshServices(nullptr);
        return engine->rack().program(slot * 128);
    }

    // An object as a file stores it.
    template <class Object>
    std::string storedBytes(Object& object)
    {
        sertest::Buffer out;
        auto wc = writeContext();
        SER::writeObject(out, object, *wc);
        return out.bytes();
    }

    struct WithoutCleanup : BInstrumentRefreshServices {
        void pruneGroupModulation(BEngine&, int32_t, int32_t) override {}
    } withoutCleanup;
};

TEST_F(ModulationCleanupLoadTest, DanglingAssignmentsAreGoneAfterTheLoadAndFromTheFileSavedAgain)
{
    instrumentWithLfos(false);
    const fs::path dangling = dir / "Dangling.zqi";
    ASSERT_EQ(save(dangling, 1), 0);

    // The file holds them: read without the clean-up, every record is there.
    BProgram* asStored = load(dangling, 3, false);
    ASSERT_NE(asStored, nullptr);
    ASSERT_NE(asStored->group(0)->internalModulators.slot(0), nullptr);
    EXPECT_EQ(asStored->group(0)->internalModulators.slot(0)->targets[0].destination, 24);
    EXPECT_EQ(asStored->group(0)->internalModulators.slot(1)->targetCount, 2);
    ASSERT_NE(asStored->group(0)->externalModulators.slot(0), nullptr);

    BProgram* loaded = load(dangling, 4);
    ASSERT_NE(loaded, nullptr);
    const BGroup& g = *loaded->group(0);
    // The first LFO had only slot 3's cutoff: deleted, and with it the
    // controller on its speed; the second keeps its volume target.
    EXPECT_EQ(g.internalModulators.slot(0), nullptr);
    EXPECT_EQ(g.externalModulators.slot(0), nullptr);
    const BParInternalMod* second = g.internalModulators.slot(1);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->targetCount, 1);
    EXPECT_EQ(second->targets[0].destination, 2);

    // Saved again, the file itself has none of them (read without the
    // clean-up, so that it cannot hide what the file holds).
    const fs::path clean = dir / "Clean.zqi";
    ASSERT_EQ(save(clean, 4), 0);
    const BProgram* again = load(clean, 6, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->group(0)->internalModulators.slot(0), nullptr);
    EXPECT_EQ(again->group(0)->externalModulators.slot(0), nullptr);
    ASSERT_NE(again->group(0)->internalModulators.slot(1), nullptr);
    EXPECT_EQ(again->group(0)->internalModulators.slot(1)->targetCount, 1);
}

TEST_F(ModulationCleanupLoadTest, AnInstrumentWithoutDanglingAssignmentsLoadsUnchanged)
{
    instrumentWithLfos(true);
    const fs::path file = dir / "Whole.zqi";
    ASSERT_EQ(save(file, 1), 0);

    // The same file read with and without the clean-up: the same bytes.
    BProgram* loaded = load(file, 2);
    BProgram* asStored = load(file, 3, false);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(asStored, nullptr);
    const BGroup& g = *loaded->group(0);
    ASSERT_NE(g.internalModulators.slot(0), nullptr);
    EXPECT_EQ(g.internalModulators.slot(0)->targetCount, 1);
    EXPECT_EQ(g.internalModulators.slot(1)->targetCount, 2);
    ASSERT_NE(g.externalModulators.slot(0), nullptr);
    EXPECT_EQ(storedBytes(*loaded->group(0)), storedBytes(*asStored->group(0)));

    // The whole instrument as a save stores it.
    EXPECT_EQ(storedBytes(*loaded), storedBytes(*asStored));
}

} // namespace
