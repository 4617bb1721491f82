// The target-list operations of every modulator class for every target
// count, and the matching, volume and parameter-copy rules.
#include "engine/modulation/tests/modulator_classes.h"

#include "engine/model/sound_obj_slot.h"
#include "engine/model/tests/sound_obj_test_support.h"
#include "engine/serialisation/blocks/mod_target.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

// Sixteen block records, each different from a fresh target record.
std::vector<BModTarget> recordList(float intensityBase)
{
    std::vector<BModTarget> list(16);
    for (int32_t i = 0; i < 16; ++i) {
        // Destination, smoothing and intensity rise with the index, so a record copied to the
        // wrong target shows up. Record 9, for instance, has destination 32, object index 1 and
        // smoothing 19.
        list[i].destination = 23 + i;
        list[i].objectIndex = static_cast<uint8_t>(i % 8);
        list[i].flags = 0x02;
        list[i].smoothing = static_cast<int16_t>(10 + i);
        list[i].intensity = intensityBase + static_cast<float>(i);
    }
    return list;
}

// One modulator object, built in a slot as a group builds it, through its
// virtual interface: the sweep over every class compiles one body, and per
// class only the slot's creation (shared with the other sweeps).
void checkTargetList(void (*create)(BSoundObjSlot&), int32_t n, const std::type_info& type)
{
    SCOPED_TRACE(type.name());
    BSoundObjSlot slot;
    create(slot);
    // An assertion rather than an expectation: it leaves the function before the null object would
    // be dereferenced.
    ASSERT_NE(slot.object, nullptr);
    BContMod& mod = static_cast<BContMod&>(*slot.object);
    EXPECT_EQ(mod.targetCount(), n);

    // The programs must be in place before setEngine, since the check below reads the engine
    // pointer back from each target's program. Only the address of the local int is compared.
    for (int32_t i = 0; i < n; ++i)
        mod.target(i)->adoptProgram(std::make_unique<BContModProgram>());
    int engine = 0;
    mod.setEngine(&engine);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(mod.target(i)->program()->engine, &engine) << i;

    const std::vector<BModTarget> records = recordList(0.5f);
    // Zero and negative counts copy nothing, and 16 tries more records than a smaller modulator
    // has targets. With n = 3 and a count of 16, three targets are written and the other records
    // are ignored.
    for (int32_t count : {0, -3, n - 1, n, 16}) {
        // Every count starts from the same marker values, so nothing copied in the previous round
        // can pass for a result of this one.
        for (int32_t i = 0; i < n; ++i) {
            mod.target(i)->destination = 77;
            mod.target(i)->intensity = -1.0f;
        }
        mod.setTargets(records.data(), count);
        for (int32_t i = 0; i < n; ++i) {
            const BContModTarget& target = *mod.target(i);
            const bool copied = i < count;
            EXPECT_EQ(target.destination, copied ? 23 + i : 77) << count << "/" << i;
            EXPECT_EQ(target.intensity, copied ? 0.5f + i : -1.0f) << count << "/" << i;
            if (copied) {
                EXPECT_EQ(target.subIndex, i % 8);
                EXPECT_EQ(target.flags, 0x02);
                EXPECT_EQ(target.smoothing, 10 + i);
            }
        }
        const std::vector<BModTarget> louder = recordList(100.0f);
        mod.setIntensities(louder.data(), count);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(mod.target(i)->intensity, i < count ? 100.0f + i : -1.0f) << count << "/" << i;
            EXPECT_EQ(mod.target(i)->destination, i < count ? 23 + i : 77) << "only intensities";
        }
    }
    EXPECT_EQ(mod.target(n), nullptr);
    EXPECT_EQ(mod.target(-1), nullptr);
}

using TargetLists = soundobjtest::GlobalPools;

TEST_F(TargetLists, EveryClassForEveryTargetCount)
{
    // The argument is only a tag that carries the class as its nested type, hence the decltype.
    // The class's own target count is the one the object must report through the virtual
    // interface.
    modtest::forEveryModulatorClass([](auto type) {
        using M = typename decltype(type)::type;
        checkTargetList(&soundobjtest::createInSlot<M>, M::kTargetCount, typeid(M));
    });
}

TEST_F(TargetLists, TargetsMatchAndVolume)
{
    // Besides the destination, flag bits 0x02 and 0x04 have to agree. 0x39 has neither of them, so
    // it matches a target whose flags are zero.
    struct Case {
        int32_t destination;
        uint8_t objectIndex, flags;
        bool match;
    } cases[] = {
        {2, 5, 0x00, true},   // volume names no object: sub-index ignored
        {24, 5, 0x00, false}, // cutoff does
        {24, 3, 0x00, true},
        {24, 3, 0x04, false}, // only bit 0x04 differs
        {24, 3, 0x02, false},
        {24, 3, 0x39, true}, // other bits do not count
        {25, 3, 0x00, false},
    };
    for (const Case& c : cases) {
        auto mod = std::make_unique<BLfoSineWithTargets<2>>();
        // The first pair is equal in every case, so the second pair alone decides the answer.
        mod->targets[0].destination = 7;
        mod->targets[1].destination = c.destination == 2 ? 2 : 24;
        mod->targets[1].subIndex = 3;
        std::vector<BModTarget> entries(2);
        entries[0].destination = 7;
        entries[1].destination = c.destination;
        entries[1].objectIndex = c.objectIndex;
        entries[1].flags = c.flags;
        EXPECT_EQ(mod->targetsMatch(entries.data()), c.match) << c.destination << " " << int(c.flags);
    }

    auto mod = std::make_unique<BEnvelopeAHDSRWithTargets<3>>();
    mod->targets[0].destination = 18; // an intensity target: volume only through it
    mod->targets[1].destination = 24;
    EXPECT_FALSE(mod->modulatesVolume());
    mod->targets[2].destination = 2;
    EXPECT_TRUE(mod->modulatesVolume());
}

TEST_F(TargetLists, CopyParameters)
{
    auto source = std::make_unique<BLfoSineWithTargets<2>>();
    source->bypassed = 1;
    source->targets[0].intensity = 0.25f;
    // These flags are 0x16. Of them only 0x02 may reach the twin: its 0x20 becomes 0x22, and the
    // 0x10 and 0x04 bits stay behind.
    source->targets[0].flags = 0x02 | 0x04 | 0x10;
    source->targets[0].destination = 9;
    source->targets[1].intensity = 0.75f;
    source->targets[1].flags = 0x00;

    // The bypass state and the refresh mark do not depend on the target count, so they arrive even
    // though the targets are skipped.
    auto other = std::make_unique<BLfoSineWithTargets<3>>();
    other->targets[0].intensity = 0.5f;
    other->copyParameters(*source);
    EXPECT_EQ(other->bypassed, 1);
    EXPECT_EQ(other->refresh, 1);
    EXPECT_EQ(other->targets[0].intensity, 0.5f) << "different N: no target copied";

    auto twin = std::make_unique<BLfoSineWithTargets<2>>();
    twin->targets[0].flags = 0x20;
    // The opposite direction: the source has 0x02 clear, so 0x0A must become 0x08. The bit is
    // taken over, not merely added.
    twin->targets[1].flags = 0x02 | 0x08;
    // Destinations stay with the receiver: this 4 survives, and the source's 9 does not reach
    // target 0.
    twin->targets[1].destination = 4;
    twin->copyParameters(*source);
    EXPECT_EQ(twin->refresh, 1);
    EXPECT_EQ(twin->targets[0].intensity, 0.25f);
    EXPECT_EQ(twin->targets[0].flags, 0x20 | 0x02) << "only the invert bit";
    EXPECT_EQ(twin->targets[0].destination, 0);
    EXPECT_EQ(twin->targets[1].intensity, 0.75f);
    EXPECT_EQ(twin->targets[1].flags, 0x08);
    EXPECT_EQ(twin->targets[1].destination, 4);
}

} // namespace
