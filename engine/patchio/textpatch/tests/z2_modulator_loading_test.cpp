// Modulators read through the grammar and the builder into a staged group:
// the list shapes the readers rely on (typed sub-list, target sub-lists, an
// external source's own table as its second list).

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/textpatch/tests/z2_reader_fixture.h"
#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "testsupport/path_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The builder's fixture with the destination names the targets look up.
class Z2ModulatorLoading : public z2test::BuilderTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last. The key map has to exist before a
        // load, because the readers look up names such as "pan" while they read the targets.
        BuilderTest::SetUp();
        buildModulationTargetKeyMap();
    }
    void TearDown() override
    {
        destroyModulationTargetKeyMap();
        BuilderTest::TearDown();
    }
};

TEST_F(Z2ModulatorLoading, AGroupsModulatorsArriveInTheirSlots)
{
    // The internal modulator has an old version, "0.7f", and the external one a current version,
    // "1.0". The expectations below therefore show legacy conversions on the first and stored
    // values on the second.
    const std::string modulators = "<IntModulators>\n"
                                   "<Z2_IntMod index=\"2\" version=\"0.7f\">\n"
                                   "<Targets>\n<Target index=\"0\">\n"
                                   "<V name=\"target\" value=\"pan\"/>\n<V name=\"intensity\" value=\"-0.5\"/>\n"
                                   "</Target>\n</Targets>\n"
                                   "<V name=\"frequency\" value=\"3\"/>\n"
                                   "<LFO type=\"triangle\" version=\"0.50\"/>\n"
                                   "</Z2_IntMod>\n"
                                   "</IntModulators>\n"
                                   "<ExtModulators>\n"
                                   "<Z2_ExtMod index=\"1\" version=\"1.0\">\n"
                                   "<Targets>\n"
                                   "<Target index=\"0\">\n<V name=\"target\" value=\"volume\"/>\n</Target>\n"
                                   "<Target index=\"1\">\n<V name=\"target\" value=\"pan\"/>\n</Target>\n"
                                   "</Targets>\n"
                                   "<V name=\"source\" value=\"velocity\"/>\n"
                                   "<ModTable version=\"1.0\">\n<V name=\"t0\" value=\"0.25\"/>\n</ModTable>\n"
                                   "</Z2_ExtMod>\n"
                                   "</ExtModulators>\n";
    std::string group = z2test::kGroupBody;
    // The searched text is two lines of 17 characters, hence 34; text and length have to change
    // together. If the fixture's body no longer held these lines, find would return npos and
    // replace would throw.
    group.replace(group.find("<IntModulators/>\n<ExtModulators/>\n"), 34, modulators);
    ASSERT_EQ(load(z2test::instrumentDocument(group)), BZ2PatchParser::kLoaded);
    const BProgram* program = staged();
    ASSERT_TRUE(program);
    const BGroup* g = program->group(0);
    ASSERT_TRUE(g);

    // The index in the text chooses the slot: the only internal modulator has index 2 and must not
    // slide down to slot 0.
    const BParInternalMod* lfo = g->internalModulators.slot(2);
    ASSERT_TRUE(lfo);
    EXPECT_EQ(lfo->type, BParInternalMod::kLFO);
    EXPECT_EQ(lfo->lfo.waveform, 2);
    EXPECT_FLOAT_EQ(lfo->lfo.frequency, 3.0f); // an old LFO's rate is the modulator's
    // The document gives no start phase; 0.75 is what the fix-up for an old triangle LFO sets.
    EXPECT_FLOAT_EQ(lfo->lfo.startPhase, 0.75f);
    EXPECT_EQ(str(lfo->name), "LFO_TRI");
    // Made from the modulator's automatic name and the destination: "LFO_TRI" and "_PAN".
    EXPECT_EQ(str(lfo->targetNames[0]), "LFO_TRI_PAN");
    // The old -0.5 is split into the amount 0.5 and the inverted flag 0x02.
    EXPECT_FLOAT_EQ(lfo->targets[0].intensity, 0.5f);
    EXPECT_EQ(lfo->targets[0].flags & 0x02, 0x02);

    const BParExternalMod* velocity = g->externalModulators.slot(1);
    ASSERT_TRUE(velocity);
    EXPECT_EQ(velocity->sourceType, BParExternalMod::kExternalSource);
    EXPECT_EQ(velocity->source, 7);
    EXPECT_EQ(velocity->targetCount, 2);
    // The source's own table is its first target's.
    ASSERT_TRUE(velocity->targets[0].tableActive());
    // The ModTable stands beside the targets in the document and not inside one, so it arrives as
    // a list of its own and has to be joined to target 0.
    EXPECT_FLOAT_EQ(velocity->targets[0].table->values[0], 0.25f);
    EXPECT_FALSE(velocity->targets[1].table);
}

} // namespace
