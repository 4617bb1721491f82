// The modulator class each wanted class id builds, with its target count.

#include "engine/modulation/modulator_factory.h"

#include "engine/model/sound_obj_slot.h"
#include "engine/modulation/arp32_step.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/lfo.h"
#include "engine/modulation/mod_sources.h"

#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

class ModulatorFactory : public enginetest::PoolsTest {};

TEST_F(ModulatorFactory, EachIdBuildsItsClassWithTheBlocksTargets)
{
    // Holding a reference to the type_info is enough, as these objects last for the whole program.
    struct Row {
        int32_t id;
        int32_t targets;
        const std::type_info& type;
    };
    // The counts vary between the rows, from 1 up to 16, so a factory that ignored the count or
    // mixed up two classes would fail. In the two 0x..020104 ids the top byte differs while the
    // class stays the same; with 0xC8 there the id is negative as an int32_t and must still build.
    const Row rows[] = {
        {0x10100, 1, typeid(BLfoSineWithTargets<1>)},
        {0x10101, 2, typeid(BLfoRectangleWithTargets<2>)},
        {0x10102, 4, typeid(BLfoTriangleWithTargets<4>)},
        {0x10103, 3, typeid(BLfoSawToothWithTargets<3>)},
        {0x10104, 5, typeid(BLfoChaoticWithTargets<5>)},
        {0x10105, 16, typeid(BLfoMultiWithTargets<16>)},
        {0x10200, 6, typeid(BEnvelopeAHDSRWithTargets<6>)},
        {0x10201, 7, typeid(BEnvelopeOstrelWithTargets<7>)},
        {0x10202, 8, typeid(BEnvelopeDBDWithTargets<8>)},
        {0x10300, 9, typeid(BArp32StepWithTargets<9>)},
        {0x10400, 10, typeid(BEnvFollowAWithTargets<10>)},
        {0x10501, 11, typeid(BGlideWithTargets<11>)},
        {0x07020104, 12, typeid(BExtModWithTargets<12>)},
        {int32_t(0xC8020104u), 1, typeid(BExtModWithTargets<1>)}, // controller 200
        {0x20200, 13, typeid(BZEnvModWithTargets<13>)},
    };
    for (const Row& row : rows) {
        BSoundObjSlot slot;
        ASSERT_TRUE(createModulatorObject(slot, row.id, row.targets)) << std::hex << row.id;
        ASSERT_NE(slot.object, nullptr);
        EXPECT_EQ(typeid(*slot.object), row.type) << std::hex << row.id;
        auto* mod = static_cast<BContMod*>(slot.object);
        EXPECT_EQ(mod->targetCount(), row.targets) << std::hex << row.id;
        // The factory constructs the object but leaves the slot's live flag unset.
        EXPECT_FALSE(slot.live);
        // The voice render finds the records without the virtual table, in
        // the object and in a voice's copy of it, whose records are its own.
        EXPECT_EQ(mod->targetRecords(), mod->target(0)) << std::hex << row.id;
        EXPECT_EQ(mod->targetRecordCount, row.targets) << std::hex << row.id;
        alignas(64) unsigned char storage[2048];
        // The clone is placed in this buffer, so its size is checked before anything is written to
        // it.
        ASSERT_LE(slot.size, sizeof(storage));
        auto* copy = static_cast<BContMod*>(slot.object->cloneInto(storage));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->targetRecords(), copy->target(0)) << std::hex << row.id;
        EXPECT_EQ(copy->targetRecordCount, row.targets) << std::hex << row.id;
        EXPECT_NE(copy->targetRecords(), mod->targetRecords()) << std::hex << row.id;
        // The copy lives in a local buffer, so its destructor is called by hand, while the
        // original in the slot still exists.
        copy->~BContMod();
    }
}

TEST_F(ModulatorFactory, IdsWithoutAClassAndBadCountsBuildNothing)
{
    // The count of 4 used below is valid, so the id alone causes the refusal. Some of these lie
    // just past a known group: 0x10106 follows 0x10105, and 0x10203 follows 0x10202.
    const int32_t noClass[] = {-1, 0x10106, 0x10203, 0x10301, 0x10600, 0x20300, 0x30501, 0x40816};
    for (int32_t id : noClass) {
        BSoundObjSlot slot;
        EXPECT_FALSE(createModulatorObject(slot, id, 4)) << std::hex << id;
        EXPECT_EQ(slot.object, nullptr) << std::hex << id;
    }
    // Here the id is a good one and the count is at fault: 0 and 17 are the nearest values outside
    // 1 to 16.
    for (int32_t targets : {0, 17, -3}) {
        BSoundObjSlot slot;
        EXPECT_FALSE(createModulatorObject(slot, 0x10102, targets)) << targets;
        EXPECT_EQ(slot.object, nullptr);
    }
}

} // namespace
