// The modulator blocks: the shared target list, internal modulators and
// external sources, their resets and copies, and blocks in a pool.

#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include "engine/serialisation/blocks/tests/blocks_test_support.h"

#include "engine/memory/pool_mem.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using blocktest::BlockTest;
using blocktest::Reader;
using blocktest::readRecord;
using blocktest::recordOf;
using blocktest::serErrorCode;

// The target list both block kinds start their details with: a Volume
// target (21: no object index) with a curve, and a Pitch target (23: with
// object index 9) without shaping.
const char* const kTargetList = "struct.pack('<iI6sfhBhi1sB', 2, 6, b'Volume', 0.5, -1, 2, 10, 1, b'a', 1) + "
                                "struct.pack('<I5sfhBhiBB', 5, b'Pitch', -1.0, 3, 0, -5, -1, 9, 0) + "
                                "struct.pack('<BBb6f', 2, 1, 2, 0, 0, 0, 1, 1, 0) + b'\\x00'";

// Puts into a block the two targets that kTargetList spells out as bytes. It sets only part of
// each target: the Volume target's slotIndex is left alone, so the stored -1 in kTargetList is the
// block's own default.
void fillTargets(BParModBase& block)
{
    block.targetCount = 2;
    BModTarget& volume = block.targets[0];
    volume.destination = 21;
    volume.intensity = 0.5f;
    volume.flags = 2;
    volume.smoothing = 10;
    volume.objectIndex = 7; // not stored for this destination
    volume.tableEditorOpen = true;
    volume.useCurve();
    block.targetNames[0] = "a";
    BModTarget& pitch = block.targets[1];
    pitch.destination = 23;
    pitch.intensity = -1.0f;
    pitch.slotIndex = 3;
    pitch.smoothing = -5;
    pitch.objectIndex = 9;
    // A released name is null rather than empty; the list stores it as length -1 with no
    // characters after it.
    block.targetNames[1].release();
}

// Bytes of the details section of a structured record.
std::string detailsOf(const std::string& record)
{
    // A structured record opens with a flag byte and a 16-bit version, so the details size sits at
    // offset 3 and the details start at 7. Offset 3 is unaligned, hence memcpy. For the empty
    // modulator the size is 26: count 4, name length 4 plus 6 characters, four flag bytes, classId
    // 4 and type 4.
    uint32_t size = 0;
    std::memcpy(&size, record.data() + 3, 4);
    return record.substr(7, size);
}

class ModBlocks : public BlockTest {};

// Compares a reset block byte for byte as a whole record, then a filled one by its details section
// only, because the LFO type also appends a child chunk that another test covers. The filled
// record is then read back field by field.
TEST_F(ModBlocks, InternalModulatorLayout)
{
    const std::vector<std::string> expected = blocktest::pythonBytesEach({
        // Type 6 after a reset: no targets, no child chunk.
        "struct.pack('<BHIi4BiI6si', 1, 128, 26, 0, 0, 0, 1, 0, -1, 6, b'<none>', 6) + struct.pack('<II', 0, 0)",
        kTargetList,
        kTargetList + std::string(" + struct.pack('<4BiI4si', 1, 1, 0, 1, 12, 4, b'Lfo1', 1)"),
    });
    BParInternalMod block;
    block.reset();
    block.type = 6;
    EXPECT_EQ(recordOf(block), expected[0]);

    fillTargets(block);
    block.type = BParInternalMod::kLFO;
    block.routersOpen = true;
    block.bypass = true;
    // Only retrigger differs from the other three flags. The expected bytes are 0, 0, 1, 0 after
    // the reset and 1, 1, 0, 1 here, which pins retrigger to the third place.
    block.retrigger = false;
    block.simulateDfdVolumeMod = true;
    block.classId = 12;
    block.name = "Lfo1";
    const std::string record = recordOf(block);
    EXPECT_EQ(detailsOf(record), expected[2]);

    BParInternalMod back;
    // The reader leaves fields the record does not carry as they were, so the reset is what gives
    // them a known value for the checks below.
    back.reset();
    readRecord(record, back);
    EXPECT_EQ(back.targetCount, 2);
    EXPECT_EQ(back.targets[0].destination, 21);
    EXPECT_EQ(back.targets[0].objectIndex, 255); // not stored, left from the reset
    EXPECT_EQ(back.targets[0].smoothing, 10);
    EXPECT_TRUE(back.targets[0].tableEditorOpen);
    ASSERT_NE(back.targets[0].curve, nullptr);
    EXPECT_FALSE(back.targets[0].tableMode);
    EXPECT_EQ(back.targets[1].destination, 23);
    EXPECT_EQ(back.targets[1].objectIndex, 9);
    EXPECT_EQ(back.targets[1].slotIndex, 3);
    EXPECT_EQ(back.targets[1].activeShaping(), nullptr);
    EXPECT_STREQ(back.targetNames[0].text(), "a");
    EXPECT_TRUE(back.targetNames[1].isNull());
    EXPECT_STREQ(back.name.text(), "Lfo1");
    EXPECT_EQ(back.classId, 12);
    EXPECT_TRUE(back.routersOpen && back.bypass && back.simulateDfdVolumeMod);
    EXPECT_FALSE(back.retrigger);
    EXPECT_EQ(back.type, BParInternalMod::kLFO);
}

// Only the part that belongs to the block's type is written. The LFO frequency of 9 is lost on the
// way, and the reading block keeps its reset value of 1.
TEST_F(ModBlocks, TheTypedPartTravelsAsItsOwnChunk)
{
    BParInternalMod block;
    block.reset();
    block.targetCount = 1;
    block.targets[0].destination = 18;
    block.targets[0].objectIndex = 3;
    block.targets[0].activateTable()->values[5] = -0.5f;
    block.type = BParInternalMod::kEnvelope;
    block.envelope.type = BParEnv::kFlexible;
    block.envelope.flexible.times[2] = 4321.0f;
    block.lfo.frequency = 9.0f; // another type's part: not stored
    const std::string record = recordOf(block);

    BParInternalMod back;
    back.reset();
    // The second option asks for a merging read, in which stored shaping is compared with what the
    // target already holds. The target has no table yet, so this first read still has to create
    // one.
    readRecord(record, back, {0, true});
    EXPECT_EQ(back.envelope.type, BParEnv::kFlexible);
    EXPECT_EQ(back.envelope.flexible.times[2], 4321.0f);
    EXPECT_EQ(back.lfo.frequency, 1.0f);
    EXPECT_EQ(back.targets[0].objectIndex, 3);
    ASSERT_NE(back.targets[0].table, nullptr);
    EXPECT_EQ(back.targets[0].table->values[5], -0.5f);
    // Merging the same record again finds nothing to change; a plain read
    // replaces the table.
    back.targets[0].shapingChanged = false;
    // The flag was cleared by hand, so only this read could have set it again.
    readRecord(record, back, {0, true});
    EXPECT_FALSE(back.targets[0].shapingChanged);
    // The flag is still false when this read starts; without merging, even an identical table
    // counts as a change.
    readRecord(record, back);
    EXPECT_TRUE(back.targets[0].shapingChanged);

    // Type 6 is still written in the layout test; 7 is the first value past it and the writer
    // throws code 3.
    block.type = 7;
    EXPECT_EQ(serErrorCode([&] { recordOf(block); }), 3);
}

// A destination without a name is written in a form that reads back as 0, and its object index is
// left out. The source type comes after the target list, so its correct value shows that writer
// and reader agree on the missing byte; otherwise the later fields would be shifted.
TEST_F(ModBlocks, DestinationsWithoutANameStoreNoObjectIndex)
{
    BParExternalMod block;
    block.reset();
    block.targetCount = 1;
    block.targets[0].destination = 30; // addresses an object, but has no name here
    block.targets[0].objectIndex = 4;
    block.sourceType = BParExternalMod::kZoneEnvelope;
    BParExternalMod back;
    back.reset();
    readRecord(recordOf(block), back);
    EXPECT_EQ(back.targets[0].destination, 0);
    EXPECT_EQ(back.targets[0].objectIndex, 255);
    EXPECT_EQ(back.sourceType, BParExternalMod::kZoneEnvelope);
}

TEST_F(ModBlocks, ExternalSourceFieldsDependOnTheSourceType)
{
    // A zone envelope (2) goes straight from the source type to the bypass byte. An external
    // source (1) puts its source number and a 16-bit initial value in between, and source 4 adds a
    // controller byte between those two.
    const std::vector<std::string> expected = blocktest::pythonBytesEach({
        "struct.pack('<iI3si2Bi', 0, 3, b'Src', 2, 1, 0, -1)",
        "struct.pack('<iI3si', 0, 3, b'Src', 1) + struct.pack('<iBh', 4, 64, -1) + struct.pack('<2Bi', 1, 0, -1)",
        "struct.pack('<iI3si', 0, 3, b'Src', 1) + struct.pack('<ih', 6, 5) + struct.pack('<2Bi', 1, 0, -1)",
    });
    BParExternalMod block;
    block.reset();
    block.name = "Src";
    block.bypass = true;
    block.source = 4;
    block.ccNumber = 64;
    block.initialValue = -1;

    // Source 4, controller 64 and initial value -1 are all set at this point, yet none of them
    // appears in the zone envelope's bytes.
    block.sourceType = BParExternalMod::kZoneEnvelope;
    EXPECT_EQ(detailsOf(recordOf(block)), expected[0]);
    block.sourceType = BParExternalMod::kExternalSource;
    EXPECT_EQ(detailsOf(recordOf(block)), expected[1]);
    // ccNumber still holds 64 in memory. The source part shrinks from seven bytes (4 + 1 + 2) to
    // six (4 + 2) because this source does not store it.
    block.source = 7; // velocity: stored as 6, no controller number
    block.initialValue = 5;
    const std::string record = recordOf(block);
    EXPECT_EQ(detailsOf(record), expected[2]);
    BParExternalMod back;
    back.reset();
    readRecord(record, back);
    // The reader undoes the renumbering, so a stored 6 is 7 again in memory.
    EXPECT_EQ(back.source, 7);
    EXPECT_EQ(back.initialValue, 5);
    EXPECT_TRUE(back.bypass);

    block.source = 5; // no stored form
    EXPECT_EQ(serErrorCode([&] { recordOf(block); }), 3);
    // The refused source 5 is taken out first, so the error here comes from the source type.
    block.source = 0;
    block.sourceType = 3;
    EXPECT_EQ(serErrorCode([&] { recordOf(block); }), 3);
}

// An outdated version is refused with code 4, but only once the target list has been read into the
// block. Each case uses the number just below the block's current version: 127 for 128 and 255 for
// 256.
TEST_F(ModBlocks, VersionsAreCheckedAfterTheTargetList)
{
    const std::string targetList = zt::pythonBytes(kTargetList);
    BParInternalMod internal;
    internal.reset();
    fillTargets(internal);
    BParExternalMod external;
    external.reset();
    fillTargets(external);
    struct Case {
        BParModBase* block;
        uint16_t storedVersion;
    };
    for (const Case& c : {Case{&internal, 127}, Case{&external, 255}}) {
        SCOPED_TRACE(c.storedVersion);
        std::string record = recordOf(*c.block);
        // The version is stored low byte first in bytes 1 and 2. Both must be patched: going from
        // 256 to 255 changes 00 01 into FF 00.
        record[1] = char(c.storedVersion & 0xFF);
        record[2] = char(c.storedVersion >> 8);
        Reader in(record);
        SER::ReadContext context(nullptr, BPath(), 0, 0, 0);
        // Cleared after the record was made, so the 2 found at the end can only come from the
        // read.
        c.block->targetCount = 0;
        EXPECT_EQ(serErrorCode([&] { SER::readObject(in, *c.block, context); }), 4);
        // Seven header bytes plus the list: the reader stopped before the block's name, the first
        // field after the targets.
        EXPECT_EQ(in.position(), int64_t(7 + targetList.size()));
        EXPECT_EQ(c.block->targetCount, 2); // the list was read
    }
}

// The table holds 16 targets, so 17 and -1 are the nearest counts outside it. Reader and writer
// both refuse them with code 3.
TEST_F(ModBlocks, TargetCountsOutsideTheTableAreRefused)
{
    BParInternalMod block;
    block.reset();
    for (int32_t count : {17, -1}) {
        SCOPED_TRACE(count);
        std::string record = recordOf(block);
        // The count is the first field of the details, at offset 7. The record is written with a
        // valid count and damaged afterwards, because the writer would not produce it.
        std::memcpy(record.data() + 7, &count, 4);
        // The padding leaves plenty to read, so the failure is due to the count and not to the end
        // of the data. Position 11 is the header plus the four count bytes: no target was touched.
        Reader in(record + std::string(400, '\0'));
        SER::ReadContext context(nullptr, BPath(), 0, 0, 0);
        EXPECT_EQ(serErrorCode([&] { SER::readObject(in, block, context); }), 3);
        EXPECT_EQ(in.position(), 11);
        block.targetCount = count;
        EXPECT_EQ(serErrorCode([&] { recordOf(block); }), 3);
        // The next round starts by writing this block, which needs a count the writer accepts.
        block.targetCount = 0;
    }
}

// Dirties at least one field in every typed part before the reset, so the checks show that all
// parts are restored and not only the one the type selects.
TEST_F(ModBlocks, Resets)
{
    BParInternalMod internal;
    fillTargets(internal);
    internal.type = 3;
    internal.classId = 4;
    internal.autoName = false;
    internal.lfo.pulseWidth = 0.9f;
    internal.envelope.type = 2;
    internal.stepModulator.steps[0] = 0.0f;
    internal.glide.speed = 1.0f;
    internal.envelopeFollower.gain = 6.0f;
    internal.reset();
    EXPECT_STREQ(internal.name.text(), "<none>");
    EXPECT_EQ(internal.targetCount, 0);
    // Goes through the whole table, not just the two filled slots, since slots beyond targetCount
    // must be cleared as well.
    for (int i = 0; i < BParModBase::kMaxTargets; ++i) {
        EXPECT_STREQ(internal.targetNames[i].text(), "<none>");
        EXPECT_EQ(internal.targets[i].destination, 0);
        EXPECT_EQ(internal.targets[i].curve, nullptr);
    }
    // A reset sets the mask to -1, whereas a freshly constructed block has 0.
    EXPECT_EQ(internal.autoNameMask, -1);
    EXPECT_EQ(internal.type, 0);
    EXPECT_EQ(internal.classId, -1);
    EXPECT_TRUE(internal.retrigger);
    EXPECT_TRUE(internal.autoName);
    EXPECT_EQ(internal.blockVersion, 0x80);
    EXPECT_EQ(internal.lfo.pulseWidth, 0.5f);
    EXPECT_EQ(internal.envelope.type, 0);
    EXPECT_EQ(internal.stepModulator.steps[0], 0.25f);
    EXPECT_EQ(internal.glide.speed, 250.0f);
    EXPECT_EQ(internal.envelopeFollower.gain, 0.0f);

    BParExternalMod external;
    fillTargets(external);
    external.source = 7;
    external.sourceType = 1;
    external.initialValue = 3;
    external.reset();
    EXPECT_EQ(external.source, 0);
    EXPECT_EQ(external.sourceType, 0);
    EXPECT_EQ(external.classId, -1);
    EXPECT_EQ(external.initialValue, 0);
    EXPECT_EQ(external.blockVersion, 0x100);
    EXPECT_STREQ(external.targetNames[1].text(), "<none>");

    // resetTargets leaves the name.
    external.name = "Vel";
    external.autoNameMask = 3;
    external.resetTargets();
    EXPECT_STREQ(external.name.text(), "Vel");
    // The mask belongs to what resetTargets restores; only the name survived.
    EXPECT_EQ(external.autoNameMask, -1);
}

// copyModulatorBase takes the name and targets, limits the count to 0 to 16 and gives the copy its
// own curves, tables and text. The mask and the typed parts stay as they were in the receiving
// block.
TEST_F(ModBlocks, TheBaseCopyClampsClonesAndNeverSharesText)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    pool.reserve(16 * 1024);
    BParInternalMod source;
    source.setStringPool(&pool);
    source.reset();
    fillTargets(source);
    // Slot 5 lies beyond every count that counts as used for 2 or -3, so finding its table in the
    // copy shows that slots are copied regardless of targetCount.
    source.targets[5].activateTable();
    source.name = "Env";
    source.autoNameMask = 5;
    source.type = BParInternalMod::kEnvelopeFollower;
    source.envelopeFollower.attack = 3.0f;

    // 20 becomes 16, -3 becomes 0 and 2 stays. Ending with 2 also leaves the source with a valid
    // count for the whole-block copy below.
    for (int32_t count : {20, -3, 2}) {
        SCOPED_TRACE(count);
        source.targetCount = count;
        BParInternalMod copy;
        copy.reset();
        copy.autoNameMask = 9;
        copyModulatorBase(copy, source);
        EXPECT_EQ(copy.targetCount, count < 0 ? 0 : count > 16 ? 16 : count);
        EXPECT_EQ(copy.autoNameMask, 9);
        EXPECT_EQ(copy.type, 0); // only the base part
        ASSERT_NE(copy.targets[5].table, nullptr);
        EXPECT_NE(copy.targets[5].table.get(), source.targets[5].table.get());
        EXPECT_NE(copy.targets[0].curve.get(), source.targets[0].curve.get());
        // Compares addresses, not contents: the text is equal but must be held in separate memory.
        EXPECT_NE(copy.name.text(), source.name.text());
        EXPECT_STREQ(copy.name.text(), "Env");
        // The copy was never given a pool; its name took over the source's.
        EXPECT_EQ(copy.name.pool(), &pool);
        EXPECT_NE(copy.targetNames[0].text(), source.targetNames[0].text());
        EXPECT_TRUE(copy.targetNames[1].isNull());
    }

    // The copy constructor also carries the type and typed parts, unlike the base copy, yet it
    // does not take over the source's mask of 5.
    const BParInternalMod whole(source);
    EXPECT_EQ(whole.type, BParInternalMod::kEnvelopeFollower);
    EXPECT_EQ(whole.envelopeFollower.attack, 3.0f);
    EXPECT_EQ(whole.autoNameMask, 0); // a new block's mask
    EXPECT_NE(whole.targetNames[0].text(), source.targetNames[0].text());
    BParExternalMod external;
    external.reset();
    // Name and targets can cross from one block kind to the other, since both keep them in the
    // shared base.
    copyModulatorNameAndTargets(external, source);
    EXPECT_STREQ(external.name.text(), "Env");
    EXPECT_EQ(external.targets[1].destination, 23);
}

// Covers a block's life in a pool: created in an empty slot, reused in place, refused for a bad
// index or a full pool, and finally freed. The closing byte count of 0 holds only if each
// allocation was given back.
TEST_F(ModBlocks, BlocksInAPool)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    pool.reserve(64 * 1024);
    BParInternalMod* internalSlots[16] = {};
    BParInternalMod* first = resetInternalModSlot(internalSlots, 3, &pool);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(internalSlots[3], first);
    EXPECT_STREQ(first->name.text(), "<none>");
    EXPECT_EQ(first->name.pool(), &pool);
    first->type = 2;
    EXPECT_EQ(resetInternalModSlot(internalSlots, 3, &pool), first); // the block is reused, reset
    EXPECT_EQ(first->type, 0);
    // The table has slots 0 to 15, so 16 and -1 are just outside and yield null instead of a
    // block.
    EXPECT_EQ(resetInternalModSlot(internalSlots, 16, &pool), nullptr);
    EXPECT_EQ(resetInternalModSlot(internalSlots, -1, &pool), nullptr);

    BParExternalMod* externalSlots[32] = {};
    BParExternalMod* source = resetExternalModSlot(externalSlots, 31, &pool);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->classId, -1);

    // Nothing is reserved and the pool may not grow, so an allocation has to fail. The result is
    // null and the slot stays empty.
    BPoolMemInstance<PMThreadSync::None> full;
    full.setFixed(true);
    EXPECT_EQ(resetInternalModSlot(internalSlots, 4, &full), nullptr);
    EXPECT_EQ(internalSlots[4], nullptr);
    EXPECT_EQ(BParExternalMod::allocateArray(&full, 2), nullptr);

    BParExternalMod* array = BParExternalMod::allocateArray(&pool, 3);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array[2].sourceType, 0);
    EXPECT_TRUE(array[2].name.isNull()); // constructed, not reset
    EXPECT_EQ(array[2].targets[15].objectIndex, 255);
    // Gives the middle element texts and a table of its own, so that freeing the array has
    // contents to destroy.
    array[1].reset();
    array[1].targets[0].activateTable();
    BParExternalMod::freeArray(&pool, array, 3);
    // Single blocks made by the slot functions are freed as arrays of one.
    BParExternalMod::freeArray(&pool, source, 1);
    BParInternalMod::freeArray(&pool, first, 1);
    EXPECT_EQ(pool.bytesInUse(), 0u);
}

} // namespace
