// The slot arrays of groups, programs and buses: presence bytes, which
// blocks are written, blocks taken from and given back to the pool, the
// older version-17 form, and the failures.

#include "engine/serialisation/blocks/parameter_array.h"

#include "engine/serialisation/blocks/tests/fx_test_support.h"

#include "engine/serialisation/chunk_ids.h"

#include "engine/memory/pool_mem.h"

#include <string>
#include <vector>

namespace {

using blocktest::Buffer;
using blocktest::Reader;
using blocktest::serErrorCode;

// Calls write directly, without the header a record would have, so the result starts with slot 0's
// presence byte.
template <class Array>
std::string arrayPayloadOf(Array& array)
{
    Buffer out;
    SER::WriteContext context(nullptr, BPath(), 0, 0, 0);
    array.write(out, context);
    return out.bytes();
}

// Reads the payload as the stored version; answers the bytes left unread.
template <class Array>
int64_t readArrayPayload(const std::string& bytes, Array& array, uint16_t version, bool merge = false)
{
    // Works from the reader's position, so 0 means the payload was used up exactly. When the read
    // throws, no count is returned and the caller sees the error instead.
    Reader in(bytes);
    SER::ReadContext context(nullptr, BPath(), 0, 0, 0);
    context.mergeShaping = merge;
    array.read(in, version, context);
    return int64_t(bytes.size()) - in.position();
}

// Owns the pool that the arrays in the tests draw on. The arrays are locals of the test bodies, so
// they are destroyed, and hand back their blocks, while the pool still exists.
class ParameterArray : public fxtest::CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        pool.reserve(256 * 1024);
    }

    BPoolMemInstance<PMThreadSync::None> pool;
};

TEST_F(ParameterArray, IdentitiesOfTheThreeTables)
{
    BEffectSlotArray effects(&pool);
    BInternalModSlotArray internal(&pool);
    BExternalModSlotArray external(&pool);
    EXPECT_EQ(effects.chunkId(), 58);
    EXPECT_EQ(internal.chunkId(), 59);
    EXPECT_EQ(external.chunkId(), 60);
    // The casts give the three unrelated array types one common pointer type, which the braced
    // list needs.
    for (const SER::BSerializable* array : {static_cast<SER::BSerializable*>(&effects),
                                            static_cast<SER::BSerializable*>(&internal),
                                            static_cast<SER::BSerializable*>(&external)}) {
        EXPECT_EQ(array->version(), 18);
        EXPECT_FALSE(array->isStructured());
    }
    // Each empty slot costs one zero byte, so the lengths show 16 internal and 32 external slots.
    EXPECT_EQ(arrayPayloadOf(internal), std::string(16, '\0'));
    EXPECT_EQ(arrayPayloadOf(external), std::string(32, '\0'));
}

// A block held in memory is not enough to be written; its type must be set. On reading, a presence
// byte of 0 removes whatever the slot held and returns its memory.
TEST_F(ParameterArray, EmptyAndUnusedSlotsAreAbsentAndFreedOnRead)
{
    BEffectSlotArray array(&pool);
    ASSERT_NE(array.resetSlot(1), nullptr);
    ASSERT_NE(array.resetSlot(6), nullptr);
    EXPECT_GT(pool.bytesInUse(), 0u);
    // Blocks of type 0 are written absent.
    EXPECT_EQ(arrayPayloadOf(array), std::string(8, '\0'));

    EXPECT_EQ(readArrayPayload(std::string(8, '\0'), array, 18), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(array.slot(i), nullptr) << i;
    EXPECT_EQ(pool.bytesInUse(), 0u);
}

TEST_F(ParameterArray, PresentSlotsRoundTrip)
{
    BEffectSlotArray array(&pool);
    BParFX* gainer = array.resetSlot(2);
    gainer->type = BParFX::kGainer;
    gainer->gainer.gain = 0.5f;
    BParFX* filter = array.resetSlot(7);
    filter->type = BParFX::kFilter;
    filter->filter.type = 22;
    const std::string bytes = arrayPayloadOf(array);
    // Slots 0 and 1 are absent and slot 2 is present, so its block's chunk begins at byte 3 with
    // the low byte of the id.
    EXPECT_EQ(bytes.substr(0, 3), std::string("\0\0\1", 3));
    EXPECT_EQ(uint8_t(bytes[3]), 37); // the block's own chunk

    BEffectSlotArray back(&pool);
    // Slot 2 holds a block of another type with a changed reverb, to show that reuse leaves
    // nothing behind. Slot 4 is filled as well but absent from the bytes, so it must be freed.
    BParFX* stale = back.resetSlot(2);
    stale->type = BParFX::kReverb;
    stale->reverb.roomsize = 0.1f;
    back.resetSlot(4);
    EXPECT_EQ(readArrayPayload(bytes, back, 18), 0);
    EXPECT_EQ(back.slot(2), stale); // reused, reset before reading
    EXPECT_EQ(stale->type, BParFX::kGainer);
    EXPECT_EQ(stale->gainer.gain, 0.5f);
    // The stored gainer carries no reverb part, so this default can only come from the reset
    // before the read.
    EXPECT_EQ(stale->reverb.roomsize, 0.75f);
    EXPECT_EQ(back.slot(4), nullptr);
    ASSERT_NE(back.slot(7), nullptr);
    EXPECT_EQ(back.slot(7)->filter.type, 22);
    EXPECT_EQ(arrayPayloadOf(back), bytes);
}

// An internal modulator counts as in use when it has both a type and a destination. An external
// one needs a destination and a source type, and source type 1 also needs a source other than 0.
TEST_F(ParameterArray, ModulatorsAreWrittenOnlyWhenInUse)
{
    BInternalModSlotArray internal(&pool);
    BParInternalMod* lfo = internal.resetSlot(0);
    lfo->type = BParInternalMod::kLFO;
    EXPECT_EQ(arrayPayloadOf(internal), std::string(16, '\0')); // no destination
    // targetCount is still 0 here, so the test for use looks at the destinations themselves and
    // not at the count.
    lfo->targets[3].destination = 21;
    EXPECT_EQ(arrayPayloadOf(internal)[0], 1);
    lfo->type = BParInternalMod::kNone;
    EXPECT_EQ(arrayPayloadOf(internal)[0], 0);

    struct Case {
        int32_t sourceType;
        int32_t source;
        int32_t destination;
        bool present;
    };
    const Case cases[] = {
        {2, 0, 21, true}, {1, 4, 21, true}, {1, 0, 21, false}, {2, 0, 0, false}, {0, 4, 21, false},
    };
    BExternalModSlotArray external(&pool);
    BParExternalMod* source = external.resetSlot(31);
    for (const Case& c : cases) {
        source->sourceType = c.sourceType;
        source->source = c.source;
        source->targets[0].destination = c.destination;
        // Slots 0 to 30 are empty and take one byte each, so byte 31 is this slot's presence byte
        // in every case.
        EXPECT_EQ(arrayPayloadOf(external)[31] != 0, c.present) << c.sourceType << " " << c.source;
    }

    // A present modulator reads back into a fresh table.
    source->sourceType = 2;
    // The writer stores only as many targets as the count says; with 0 the destination would not
    // reach the other table.
    source->targetCount = 1;
    BExternalModSlotArray back(&pool);
    const std::string bytes = arrayPayloadOf(external);
    EXPECT_EQ(readArrayPayload(bytes, back, 18), 0);
    ASSERT_NE(back.slot(31), nullptr);
    EXPECT_EQ(back.slot(31)->sourceType, 2);
    EXPECT_EQ(back.slot(31)->targets[0].destination, 21);
}

TEST_F(ParameterArray, WrongBlockChunkIsCorrupt)
{
    BEffectSlotArray array(&pool);
    // Slot 0 is marked present but followed by chunk id 38, where an effect slot expects 37.
    const std::string bytes = std::string("\1", 1) + zt::pythonBytes("struct.pack('<HI', 38, 0)");
    std::string message;
    EXPECT_EQ(serErrorCode([&] { readArrayPayload(bytes, array, 18); }, &message), 3);
    EXPECT_EQ(message, "unexpected data chunk (file corrupt)");
    // Eight presence bytes are needed and only five are there, so the data ends early, which has
    // its own code.
    EXPECT_EQ(serErrorCode([&] { readArrayPayload(std::string(5, '\0'), array, 18); }), 5);
}

TEST_F(ParameterArray, Version17CarriesAWordPerSlotOnlyForMergingReads)
{
    BEffectSlotArray source(&pool);
    source.resetSlot(1)->type = BParFX::kGainer;
    const std::string modern = arrayPayloadOf(source);
    // Two presence bytes come before the block (slots 0 and 1) and six after it (slots 2 to 7).
    const std::string chunk = modern.substr(2, modern.size() - 2 - 6); // slot 1's block

    // Version 17 with the merge flag: an i32 after every presence byte.
    std::string old;
    // The word comes even after an absent slot. Its value varies here from slot to slot and has no
    // effect on the blocks.
    old += std::string("\0", 1) + zt::fromHex("78563412");
    old += std::string("\1", 1) + zt::fromHex("ffffffff") + chunk;
    for (int i = 2; i < 8; ++i)
        old += std::string("\0", 1) + zt::fromHex("00000000");
    BEffectSlotArray back(&pool);
    EXPECT_EQ(readArrayPayload(old, back, 17, true), 0);
    ASSERT_NE(back.slot(1), nullptr);
    EXPECT_EQ(back.slot(1)->type, BParFX::kGainer);

    // Without the flag, and for other older versions, the form is 18's.
    for (uint16_t version : {17, 16, 0}) {
        BEffectSlotArray plain(&pool);
        EXPECT_EQ(readArrayPayload(modern, plain, version, version != 17), 0) << version;
        EXPECT_EQ(plain.slot(1)->type, BParFX::kGainer);
    }
}

TEST_F(ParameterArray, DestroyingGivesBackExactlyTheHeldBlocks)
{
    const uint64_t before = pool.bytesInUse();
    {
        BEffectSlotArray array(&pool);
        ASSERT_NE(array.resetSlot(0), nullptr);
        // The cost of a block is measured instead of taken from its size, so the later sums also
        // cover what else a slot takes from the pool.
        const uint64_t oneBlock = pool.bytesInUse() - before;
        ASSERT_NE(array.resetSlot(5), nullptr);
        EXPECT_EQ(pool.bytesInUse() - before, 2 * oneBlock);
        // Slots run from 0 to 7; an index outside gives null and takes no memory.
        EXPECT_EQ(array.resetSlot(8), nullptr);
        EXPECT_EQ(array.slot(-1), nullptr);

        array.releaseSlot(5);
        EXPECT_EQ(array.slot(5), nullptr);
        EXPECT_EQ(pool.bytesInUse() - before, oneBlock);
        array.releaseSlot(5); // an empty slot: nothing
        ASSERT_NE(array.resetSlot(5), nullptr);
        EXPECT_EQ(pool.bytesInUse() - before, 2 * oneBlock);
    }
    // Slots 0 and 5 were still filled when the scope ended, so the array's destructor returned
    // both blocks.
    EXPECT_EQ(pool.bytesInUse(), before);
}

// A pool that runs out ends the read with a typed error; every slot then
// holds a complete block or none.
TEST_F(ParameterArray, ExhaustedPoolEndsTheReadCleanly)
{
    BEffectSlotArray source(&pool);
    source.resetSlot(0)->type = BParFX::kGainer;
    source.resetSlot(3)->type = BParFX::kDelay;
    const std::string bytes = arrayPayloadOf(source);

    BPoolMemInstance<PMThreadSync::None> small;
    small.reserve(sizeof(BParFX) + 128); // room for one block only
    // Without this the pool could grow and the second block would fit.
    small.setFixed(true);
    BEffectSlotArray target(&small);
    std::string message;
    EXPECT_EQ(serErrorCode([&] { readArrayPayload(bytes, target, 18); }, &message), 11);
    EXPECT_EQ(message, "out of memory");
    // Slot 0 was finished before the failure and keeps its content. Slot 3 got no memory and stays
    // null, so no half-read block is left for the destructor to meet.
    ASSERT_NE(target.slot(0), nullptr);
    EXPECT_EQ(target.slot(0)->type, BParFX::kGainer);
    EXPECT_EQ(target.slot(3), nullptr);
}

} // namespace
