// Zone envelope slots: assigning an envelope to a group's zone-envelope
// source (found, reused or made), refusals, removal with the group's
// sources reconciled, the plain slot settings, and the slots as an
// instrument stores and reads them.

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/samples/slice_table.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/serializable.h"
#include "engine/edit/tests/parameter_names_scope.h"

#include <gtest/gtest.h>

namespace {

using patchiotest::TreeTest;
using sertest::Buffer;
using sertest::Reader;

// Checks how the engine ties a zone's envelope slots to the zone-envelope sources of its group.
// Adding an envelope finds or makes a source for the destination and stores its index in a slot of
// the zone; zones of one group share that source, and removing an envelope frees sources that no
// slot uses any more. The fixture puts zones 0 and 1 in group 0 and zone 2 in group 1, and the
// tests look at both sides of the link. The last test writes the instrument out and reads it into
// a second one.
class ZoneEnvelopeSlotsTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        program = &makeProgram(0, 2);
        first = &addZoneWithSample(*program, "/s/one.wav", 0);
        second = &addZoneWithSample(*program, "/s/two.wav", 0);
        other = &addZoneWithSample(*program, "/s/three.wav", 1);
        group = program->group(0);
    }
    // The first described tag whose parameter modulates `destination`.
    static int32_t tagOfDestination(int32_t destination)
    {
        // Tags are tried in rising order and those without a descriptor are skipped. The callers
        // check for the -1 of a failed search before they use the tag.
        for (int32_t tag = 1; tag < 360; ++tag)
            if (const BParDescriptor* d = describedParameter(tag); d && d->destination == destination)
                return tag;
        return -1;
    }
    // Plays the part of a parameter edit. The record is cleared first so that no field of an
    // earlier touch lingers; the column later becomes the target's objectIndex.
    void touch(int32_t tag, int32_t groupIndex, int32_t column = 0)
    {
        engine->lastTouchedParameter = {};
        engine->lastTouchedParameter.valid = 1;
        engine->lastTouchedParameter.address = 0;
        engine->lastTouchedParameter.groupIndex = groupIndex;
        engine->lastTouchedParameter.column = column;
        engine->lastTouchedParameter.tag = tag;
    }
    // A zone-envelope source at `index` on `destination`.
    BParExternalMod& envelopeSource(int32_t index, int32_t destination)
    {
        // The block is written directly, past the engine, so no zone slot refers to this source
        // yet.
        BParExternalMod& block = *group->externalModulators.resetSlot(index);
        block.sourceType = BParExternalMod::kZoneEnvelope;
        block.targetCount = 1;
        block.targets[0].destination = destination;
        return block;
    }
    // A slot counts when it has both a source index and points, so a half-filled one is not taken
    // for assigned.
    int32_t assignedSlots(const BZone& zone) const
    {
        int32_t n = 0;
        for (const BZoneLevelEnv& e : zone.envelopes)
            n += e.extModIdx >= 0 && e.pointData() ? 1 : 0;
        return n;
    }

    // Destinations are stored by name, as the program does.
    const ParameterNamesScope names_;
    BProgram* program = nullptr;
    BGroup* group = nullptr;
    BZone* first = nullptr;
    BZone* second = nullptr;
    BZone* other = nullptr;
};

TEST_F(ZoneEnvelopeSlotsTest, AVolumeEnvelopeFindsOrMakesItsSourceOnce)
{
    // The last argument chooses the destination: 0 is volume, 1 is pan and 2 is the last touched
    // parameter.
    ASSERT_EQ(engine->addZoneEnvelope(0, 0, 0), 0);
    ASSERT_TRUE(engine->zoneHasEnvelope(0, 0, 0));
    const int32_t source = engine->zoneEnvelopeModulator(0, 0, 0);
    ASSERT_EQ(source, 0);
    const BParExternalMod* block = group->externalModulators.slot(source);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->sourceType, BParExternalMod::kZoneEnvelope);
    EXPECT_EQ(block->targetCount, 1);
    EXPECT_EQ(block->targets[0].destination, 2);
    EXPECT_EQ(first->envelopes[0].target, 2);
    // A new envelope starts with a single point and becomes the displayed one.
    EXPECT_EQ(engine->zoneEnvelopePointCount(0, 0, 0), 1);
    EXPECT_EQ(first->editorState.zleIdxDisplayed, 0);

    // The same source again: nothing added.
    EXPECT_EQ(engine->addZoneEnvelope(0, 0, 0), 0);
    // The repeated call returned 0 as well, so its result does not tell whether a slot was added;
    // the count does.
    EXPECT_EQ(assignedSlots(*first), 1);
    // Another zone of the group reuses the source; pan takes a new one.
    EXPECT_EQ(engine->addZoneEnvelope(0, 1, 0), 0);
    EXPECT_EQ(engine->zoneEnvelopeModulator(0, 1, 0), source);
    EXPECT_EQ(engine->addZoneEnvelope(0, 0, 1), 0);
    // The pan envelope sits in slot 1 of the zone and uses source 1 of the group. The two numbers
    // agree because of the order of creation, not by rule.
    EXPECT_EQ(engine->zoneEnvelopeModulator(0, 0, 1), 1);
    EXPECT_EQ(group->externalModulators.slot(1)->targets[0].destination, 3);
}

TEST_F(ZoneEnvelopeSlotsTest, RefusalsLeaveTheZoneAsItWas)
{
    // Every source plays a zone envelope elsewhere.
    for (int32_t i = 0; i < BGroup::kExternalModulators; ++i)
        envelopeSource(i, 100 + i);
    // No source is free and none has destination 2, so there is nothing to make or reuse, and the
    // zone must not keep a half-made slot.
    EXPECT_EQ(engine->addZoneEnvelope(0, 0, 0), -1);
    EXPECT_EQ(assignedSlots(*first), 0);
    EXPECT_EQ(first->editorState.zleIdxDisplayed, -1);
    // Frees the sources, so that the refusals below come from the request itself and not from a
    // full group.
    group->externalModulators.releaseAll();

    // The last touched parameter belongs to another group, or to nothing.
    const int32_t tag = tagOfDestination(19);
    ASSERT_GT(tag, 0);
    // Zone 0 lies in group 0, so a parameter touched in group 1 is out of reach for its group's
    // sources.
    touch(tag, 1);
    EXPECT_EQ(engine->addZoneEnvelope(0, 0, 2), -1);
    engine->lastTouchedParameter = {};
    EXPECT_EQ(engine->addZoneEnvelope(0, 0, 2), -1);
    EXPECT_EQ(engine->addZoneEnvelope(0, 0, 7), -1);
    EXPECT_EQ(assignedSlots(*first), 0);

    // All sixteen slots taken.
    for (int32_t s = 0; s < BZone::kZoneEnvelopes; ++s) {
        const BZoneEnvPoint p{0, 0.0f, 0.0f};
        // A taken slot needs points as well as an index, so both are set. The indices run from 20
        // to 29 and start over, which gives slot 15 the index 20 + 5 = 25.
        ASSERT_TRUE(first->envelopes[s].setPoints(&p, 1));
        first->envelopes[s].extModIdx = int16_t(20 + (s % 10));
    }
    EXPECT_EQ(engine->addZoneEnvelope(0, 0, 0), -1);
    EXPECT_EQ(engine->zoneEnvelopeModulator(0, 0, 15), 25);
}

TEST_F(ZoneEnvelopeSlotsTest, TheLastTouchedParameterAndStartingIntensities)
{
    const int32_t pitch = tagOfDestination(6);
    ASSERT_GT(pitch, 0);
    // Column 2 has to arrive in two places: the objectIndex of the source's target and the
    // targetIdx of the zone's slot.
    touch(pitch, 0, 2);
    ASSERT_EQ(engine->addZoneEnvelope(0, 0, 2), 0);
    const int32_t source = engine->zoneEnvelopeModulator(0, 0, 0);
    ASSERT_GE(source, 0);
    const BModTarget& target = group->externalModulators.slot(source)->targets[0];
    EXPECT_EQ(target.destination, 6);
    EXPECT_EQ(target.objectIndex, 2);
    // A new source for this destination starts at a sixth. The flag records that the intensity was
    // set, so a later assignment leaves it alone.
    EXPECT_FLOAT_EQ(target.intensity, 1.0f / 6.0f);
    EXPECT_TRUE(target.flags & BModTarget::kInitialisedFlag);
    EXPECT_EQ(first->envelopes[0].targetIdx, 2);

    // A source whose intensity was set once keeps it.
    group->externalModulators.releaseAll();
    // The slots are emptied along with the sources, so that the next envelope lands in slot 0
    // again.
    for (BZoneLevelEnv& e : first->envelopes)
        e.reset();
    // Placed at 4 and not at 0, because a newly made source would take the free place at 0. Index
    // 4 in the result therefore shows that this one was reused; it matches the touched parameter
    // in destination and object index.
    BParExternalMod& kept = envelopeSource(4, 6);
    kept.targets[0].objectIndex = 2;
    kept.targets[0].flags = BModTarget::kInitialisedFlag;
    kept.targets[0].intensity = 0.7f;
    ASSERT_EQ(engine->addZoneEnvelope(0, 0, 2), 0);
    EXPECT_EQ(engine->zoneEnvelopeModulator(0, 0, 0), 4);
    EXPECT_FLOAT_EQ(group->externalModulators.slot(4)->targets[0].intensity, 0.7f);
}

TEST_F(ZoneEnvelopeSlotsTest, RemovalDeletesSourcesNoSlotUses)
{
    // After these three calls zone 0 has volume in slot 0 and pan in slot 1, and zone 1 has volume
    // in slot 0. Both volume slots share source 0, while pan alone uses source 1.
    ASSERT_EQ(engine->addZoneEnvelope(0, 0, 0), 0);
    ASSERT_EQ(engine->addZoneEnvelope(0, 1, 0), 0);
    ASSERT_EQ(engine->addZoneEnvelope(0, 0, 1), 0);
    // Pan's source is used by no other slot: it goes; volume's stays.
    EXPECT_EQ(engine->removeZoneEnvelope(0, 0, 1), 0);
    EXPECT_FALSE(engine->zoneHasEnvelope(0, 0, 1));
    // An emptied slot goes back to index -1, target 0 and targetIdx 255. The cast lets the last
    // comparison hold even if the field is signed.
    EXPECT_EQ(first->envelopes[1].extModIdx, -1);
    EXPECT_EQ(first->envelopes[1].target, 0);
    EXPECT_EQ(uint8_t(first->envelopes[1].targetIdx), 255);
    EXPECT_EQ(group->externalModulators.slot(1), nullptr);
    EXPECT_NE(group->externalModulators.slot(0), nullptr);
    EXPECT_EQ(first->editorState.zleIdxDisplayed, -1);

    // A slot whose source now names another destination is emptied.
    group->externalModulators.slot(0)->targets[0].destination = 19;
    // The removal also checks the other zone of the group: its slot still has target 2 while the
    // source now says 19, so that slot is emptied too. With no user left, source 0 is freed.
    EXPECT_EQ(engine->removeZoneEnvelope(0, 0, 0), 0);
    EXPECT_FALSE(engine->zoneHasEnvelope(0, 1, 0));
    EXPECT_EQ(group->externalModulators.slot(0), nullptr);
}

TEST_F(ZoneEnvelopeSlotsTest, SlotSettingsAndTheirRefusals)
{
    ASSERT_EQ(engine->addZoneEnvelope(0, 0, 0), 0);
    const BZoneEnvPoint points[] = {{0, 0.0f, 0.0f}, {1000, 0.5f, 0.0f}, {2000, 1.0f, 0.0f}};
    ASSERT_TRUE(first->envelopes[0].setPoints(points, 3));

    engine->setZoneEnvelopeMarkedPoint(0, 0, 0, 1);
    EXPECT_EQ(engine->zoneEnvelopeMarkedPoint(0, 0, 0), 1);
    // Index 2 is the last of three points, so the mark is cleared and does not stay at 1.
    engine->setZoneEnvelopeMarkedPoint(0, 0, 0, 2);
    EXPECT_EQ(engine->zoneEnvelopeMarkedPoint(0, 0, 0), -1) << "the last point is never marked";

    // Unsnapped loops are kept as given; snapped ends meet their slices.
    int32_t start = 0, length = 0;
    // Snapping is asked for, but the zone has not been given slices yet, so both values pass
    // through unchanged.
    engine->setZoneEnvelopeLoop(0, 0, 0, 110, 220, true);
    engine->zoneEnvelopeLoop(0, 0, 0, start, length);
    EXPECT_EQ(start, 110);
    EXPECT_EQ(length, 220);
    first->gridMode = 1;
    ASSERT_EQ(first->resizeSliceList(3, 10000), 0);
    first->sliceList()->entries()[0].position = 0;
    first->sliceList()->entries()[1].position = 4000;
    first->sliceList()->entries()[2].position = 8000;
    // The start 3900 and the end 3950 are both nearest to 4000. That would leave a length of zero,
    // so the loop gets 32 frames instead.
    engine->setZoneEnvelopeLoop(0, 0, 0, 3900, 50, true);
    engine->zoneEnvelopeLoop(0, 0, 0, start, length);
    EXPECT_EQ(start, 4000);
    EXPECT_EQ(length, 32) << "both ends in one slice";
    // Start and end snap separately: 100 goes to 0 and 100 + 7800 = 7900 goes to 8000, and the
    // length is their difference.
    engine->setZoneEnvelopeLoop(0, 0, 0, 100, 7800, true);
    engine->zoneEnvelopeLoop(0, 0, 0, start, length);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 8000);

    engine->setZoneEnvelopeLoopActive(0, 0, 0, true);
    EXPECT_TRUE(engine->zoneEnvelopeLoopActive(0, 0, 0));
    engine->setZoneEnvelopeSpeedLock(0, 0, 0, false);
    EXPECT_FALSE(engine->zoneEnvelopeSpeedLock(0, 0, 0));

    // A setter invalidates the working copy.
    engine->loadEnvelopeWorkingCopy(0, 0, 0);
    EXPECT_EQ(engine->zoneLevelEnvKey.slot, 0);
    engine->setZoneEnvelopeSpeedLock(0, 0, 0, true);
    EXPECT_EQ(engine->zoneLevelEnvKey.address, -1);
    EXPECT_EQ(engine->zoneLevelEnvKey.zone, -1);
    EXPECT_EQ(engine->zoneLevelEnvKey.slot, -1);

    // Outside the zones and slots nothing answers or changes.
    EXPECT_FALSE(engine->zoneHasEnvelope(0, 0, 16));
    EXPECT_EQ(engine->zoneEnvelopeModulator(0, 9, 0), -1);
    EXPECT_EQ(engine->zoneEnvelopePointCount(128, 0, 0), 0);
    // Removal returns 0 even for a slot that does not exist, so its result does not tell whether
    // anything was emptied.
    EXPECT_EQ(engine->removeZoneEnvelope(0, 0, -1), 0);
    EXPECT_TRUE(engine->zoneHasEnvelope(0, 0, 0));
}

TEST_F(ZoneEnvelopeSlotsTest, EditedSlotsReadBackEqual)
{
    // Slot 0 keeps the state of a new envelope while slot 1 gets its own points, loop and speed
    // lock, so starting values and edited ones are both carried through.
    ASSERT_EQ(engine->addZoneEnvelope(0, 0, 0), 0);
    ASSERT_EQ(engine->addZoneEnvelope(0, 0, 1), 0);
    const BZoneEnvPoint points[] = {{0, 0.0f, 0.0f}, {500, -0.5f, 0.25f}, {900, 1.0f, 0.0f}};
    ASSERT_TRUE(first->envelopes[1].setPoints(points, 3));
    engine->setZoneEnvelopeLoop(0, 0, 1, 100, 400, false);
    engine->setZoneEnvelopeLoopActive(0, 0, 1, true);
    engine->setZoneEnvelopeSpeedLock(0, 0, 1, false);

    auto wc = writeContext();
    Buffer out;
    SER::writeObject(out, *program, *wc);
    auto rc = readContext(*wc, 128);
    // Address 128 lies apart from the edited instrument at 0, so original and copy exist side by
    // side for the comparison.
    BProgram& back = *rc->beginInstrument(128);
    Reader in(out.bytes());
    SER::readObject(in, back, *rc);

    ASSERT_EQ(back.zoneCount(), 3);
    for (int32_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const BZoneLevelEnv& was = first->envelopes[s];
        const BZoneLevelEnv& read = back.zone(0)->envelopes[s];
        EXPECT_EQ(read.extModIdx, was.extModIdx);
        EXPECT_EQ(read.target, was.target);
        EXPECT_EQ(read.loopStart, was.loopStart);
        EXPECT_EQ(read.loopLength, was.loopLength);
        EXPECT_EQ(read.loopActive, was.loopActive);
        EXPECT_EQ(read.speedLock, was.speedLock);
        ASSERT_EQ(read.pointCount(), was.pointCount());
        for (int32_t i = 0; i < was.pointCount(); ++i) {
            EXPECT_EQ(read.pointData()[i].position, was.pointData()[i].position);
            // Levels and curves are compared without a tolerance, so a value rounded on the way
            // would fail.
            EXPECT_EQ(read.pointData()[i].level, was.pointData()[i].level);
            EXPECT_EQ(read.pointData()[i].curve, was.pointData()[i].curve);
        }
        // Looked up by the original slot's index: the sources have to come back at the same
        // places, or a slot would point at another modulator.
        const BParExternalMod* source = back.group(0)->externalModulators.slot(was.extModIdx);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->sourceType, BParExternalMod::kZoneEnvelope);
        EXPECT_EQ(source->targets[0].destination, was.target);
    }
}

} // namespace
