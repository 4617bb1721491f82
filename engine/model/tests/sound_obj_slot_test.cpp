// Sound-object slots: create, release, destruction, moves and swaps, on a
// probe class that counts its lives.
#include "engine/model/sound_obj_slot.h"

#include "engine/model/tests/sound_obj_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

class Probe final : public BSoundObj {
public:
    static int live;
    static int made;

    Probe() noexcept
    {
        ++live;
        ++made;
    }
    Probe(const Probe& prototype) noexcept : BSoundObj(prototype) { ++live; }
    ~Probe() override { --live; }
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    int32_t payload[64] = {};
};
int Probe::live = 0;
int Probe::made = 0;

class SoundObjSlot : public soundobjtest::GlobalPools {
protected:
    void SetUp() override
    {
        GlobalPools::SetUp();
        Probe::live = 0;
        Probe::made = 0;
    }
};

// Fills the global object pool's pages so that the next request fails.
void exhaustObjectPool(std::vector<void*>& fillers)
{
    BPoolMem* pool = globalObjectPool();
    pool->setFixed(true);
    for (std::uint32_t size = 1u << 20; size >= 16; size /= 2)
        while (void* block = pool->alloc(size))
            fillers.push_back(block);
}

} // namespace

TEST_F(SoundObjSlot, CreateAndReleaseFollowTheLiveFlag)
{
    const std::uint64_t start = objectPoolBytes();
    BSoundObjSlot slot;
    EXPECT_EQ(slot.object, nullptr);
    EXPECT_EQ(slot.size, 0u);
    EXPECT_FALSE(slot.live);

    slot.create<Probe>();
    ASSERT_NE(slot.object, nullptr);
    EXPECT_EQ(slot.size, sizeof(Probe));
    EXPECT_EQ(Probe::live, 1);
    BSoundObj* first = slot.object;

    // Live with an object: nothing changes, nothing is requested.
    slot.live = true;
    const std::uint64_t withObject = objectPoolBytes();
    slot.create<Probe>();
    EXPECT_EQ(slot.object, first);
    EXPECT_EQ(Probe::made, 1);
    EXPECT_EQ(objectPoolBytes(), withObject);
    slot.release();
    EXPECT_EQ(slot.object, first) << "release leaves a live slot alone";

    // Retiring: release ends the object and empties the slot.
    slot.live = false;
    slot.release();
    EXPECT_EQ(slot.object, nullptr);
    EXPECT_EQ(slot.size, 0u);
    EXPECT_EQ(Probe::live, 0);
    EXPECT_EQ(objectPoolBytes(), start);
    slot.release(); // empty: nothing

    // Live but empty: a new object is built.
    slot.live = true;
    slot.create<Probe>();
    EXPECT_NE(slot.object, nullptr);
    EXPECT_TRUE(slot.live) << "create leaves the flag to the synchronisation";
    EXPECT_EQ(Probe::live, 1);

    // Built but not live: the old object is released before the new one.
    slot.live = false;
    slot.create<Probe>();
    EXPECT_EQ(Probe::live, 1);
    EXPECT_EQ(Probe::made, 3);
    EXPECT_EQ(objectPoolBytes(), withObject);
}

TEST_F(SoundObjSlot, AnExhaustedPoolLeavesTheSlotEmptyUntilTheNextCreate)
{
    std::vector<void*> fillers;
    exhaustObjectPool(fillers);
    ASSERT_FALSE(fillers.empty());

    BSoundObjSlot slot;
    slot.create<Probe>();
    EXPECT_EQ(slot.object, nullptr);
    EXPECT_FALSE(slot.live);
    EXPECT_EQ(Probe::made, 0) << "nothing is constructed";

    for (void* block : fillers)
        globalObjectPool()->free(block);
    slot.create<Probe>();
    EXPECT_NE(slot.object, nullptr) << "the next synchronisation tries again";
}

TEST_F(SoundObjSlot, DestructorEndsLiveObjectsAndMovesHandOver)
{
    const std::uint64_t start = objectPoolBytes();
    {
        BSoundObjSlot slot;
        slot.create<Probe>();
        slot.live = true;
    }
    EXPECT_EQ(Probe::live, 0) << "a live object is ended too";
    EXPECT_EQ(objectPoolBytes(), start);

    BSoundObjSlot a;
    a.create<Probe>();
    a.live = true;
    BSoundObj* object = a.object;
    BSoundObjSlot moved(std::move(a));
    EXPECT_EQ(a.object, nullptr);
    EXPECT_EQ(a.size, 0u);
    EXPECT_FALSE(a.live);
    EXPECT_EQ(moved.object, object);
    EXPECT_EQ(moved.size, sizeof(Probe));
    EXPECT_TRUE(moved.live);

    // Emptying live slots: the records move into temporaries that are
    // destroyed later.
    {
        BSoundObjSlot temporary;
        temporary.create<Probe>();
        temporary = std::move(moved); // the temporary's own object is ended first
        EXPECT_EQ(Probe::live, 1);
        EXPECT_EQ(temporary.object, object);
        EXPECT_EQ(moved.object, nullptr);
    }
    EXPECT_EQ(Probe::live, 0);

    // Reordering permutes by swaps.
    BSoundObjSlot rows[3];
    rows[0].create<Probe>();
    rows[2].create<Probe>();
    rows[2].live = true;
    BSoundObj* x = rows[0].object;
    BSoundObj* z = rows[2].object;
    swap(rows[0], rows[2]);
    swap(rows[1], rows[2]);
    EXPECT_EQ(rows[0].object, z);
    EXPECT_TRUE(rows[0].live);
    EXPECT_EQ(rows[1].object, x);
    EXPECT_FALSE(rows[1].live);
    EXPECT_EQ(rows[2].object, nullptr);
    EXPECT_EQ(rows[2].size, 0u);
}

TEST_F(SoundObjSlot, VoiceCopyOfAProbe)
{
    soundobjtest::expectSlotAndCloneBehaviour<Probe>(
        [](const Probe& fresh) { EXPECT_EQ(fresh.payload[63], 0); });
    EXPECT_EQ(Probe::live, 0);
}
