#pragma once
// Shared by the tests of the sound-object classes (model, modulation,
// effects, filters): the global pools around each test, a sweep over a list
// of classes, the checks every class must pass in a slot and as a voice copy,
// and a pool that records when it is asked to give blocks back.

#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/model/sound_obj.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/model/tests/engine_test_support.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace soundobjtest {

// The global pools exist for the length of each test, with kThreads
// processing threads (put back afterwards).
class GlobalPools : public enginetest::PoolsTest {
public:
    static constexpr int32_t kThreads = 3;

protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = kThreads;
    }

    static std::uint64_t objectPoolBytes() { return globalObjectPool()->bytesInUse(); }
};

// Runs check.template operator()<T>() for every T of the list.
template <class... Ts, class Check>
void sweep(Check&& check)
{
    (check.template operator()<Ts>(), ...);
}

// What every slot class must do: create<T> gives a T of sizeof(T), not
// live, as the sound-object base leaves it; a voice copy allocates nothing,
// is a T linked to the prototype and gives nothing back when destroyed;
// destroying the slot returns the pool to where it started. `extra` checks
// the fresh object. Everything but the creation is shared by all classes, so
// that sweeps over hundreds of classes stay quick to compile.
inline void expectSlotAndCloneBehaviourOf(const std::type_info& type, std::size_t size,
                                          void (*create)(BSoundObjSlot&),
                                          const std::function<void(const BSoundObj&)>& extra)
{
    SCOPED_TRACE(type.name());
    BPoolMem* pool = globalObjectPool();
    const std::uint64_t start = pool->bytesInUse();
    {
        BSoundObjSlot slot;
        create(slot);
        ASSERT_NE(slot.object, nullptr);
        EXPECT_EQ(typeid(*slot.object), type);
        EXPECT_EQ(slot.size, size);
        EXPECT_FALSE(slot.live);
        const BSoundObj& fresh = *slot.object;
        EXPECT_EQ(fresh.classId, -1);
        EXPECT_EQ(fresh.bypassed, 0);
        EXPECT_EQ(fresh.ownerIndex, -1);
        EXPECT_EQ(fresh.sampleRate, 0.0f);
        EXPECT_EQ(fresh.link, slot.object);
        extra(fresh);

        const std::uint64_t withObject = pool->bytesInUse();
        void* storage = std::aligned_alloc(16, (size + 15) / 16 * 16);
        ASSERT_NE(storage, nullptr);
        BSoundObj* copy = nullptr;
        {
            zt::CountAllocations allocations;
            copy = slot.object->cloneInto(storage);
            EXPECT_EQ(allocations.count(), 0) << "a voice copy allocates nothing";
        }
        EXPECT_EQ(static_cast<void*>(copy), storage);
        EXPECT_EQ(typeid(*copy), type);
        EXPECT_EQ(copy->link, slot.object);
        copy->~BSoundObj();
        std::free(storage);
        EXPECT_EQ(pool->bytesInUse(), withObject) << "the copy owns nothing";
    }
    EXPECT_EQ(pool->bytesInUse(), start);
}

template <class T>
void createInSlot(BSoundObjSlot& slot)
{
    slot.create<T>();
}

template <class T, class Extra>
void expectSlotAndCloneBehaviour(Extra&& extra)
{
    expectSlotAndCloneBehaviourOf(typeid(T), sizeof(T), &createInSlot<T>,
                                  [&extra](const BSoundObj& fresh) { extra(static_cast<const T&>(fresh)); });
}

// A pool whose lock records `id` into a shared log while armed. Blocks above
// 2 KiB are given back under the pool's lock (smaller ones may go to a cache
// first), so a destructor's order of giving back large blocks shows in the
// log: each probed member gets its own pool and a large block from it.
class ProbePool final : public BPoolMem {
public:
    static constexpr std::uint32_t kProbeBytes = 4096;

    ProbePool(std::vector<std::string>& log, std::string id)
        : BPoolMem(1, false), log_(log), id_(std::move(id))
    {
        setPageSize(64 * 1024);
    }
    void lock() override
    {
        if (armed)
            log_.push_back(id_);
    }
    void unlock() override {}

    bool armed = false;

private:
    std::vector<std::string>& log_;
    std::string id_;
};

// The log with repeated neighbours merged (one release may take a pool's
// lock more than once).
inline std::vector<std::string> collapsed(const std::vector<std::string>& log)
{
    std::vector<std::string> out;
    for (const std::string& entry : log)
        if (out.empty() || out.back() != entry)
            out.push_back(entry);
    return out;
}

} // namespace soundobjtest
