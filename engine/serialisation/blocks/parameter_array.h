#pragma once
// BParameterArraySer<T, N>: a fixed table of N owned parameter blocks, each
// slot empty (null) or holding one block from a page pool; how groups,
// programs and buses keep their effect slots (BParFX, 8), internal
// modulators (BParInternalMod, 16) and external sources (BParExternalMod,
// 32). BParameterArray is the same class.
//
// Stored (plain record, version 18; chunk 58, 59 or 60): per slot in order
// a presence byte (0 or 1); in a version-17 record read with the context's
// merge-shaping flag set, an i32 follows that is read and dropped; a present
// slot's block follows as its object chunk. A slot is written present when
// it holds a block that is in use: an effect of a type other than 0; an
// internal modulator of a type other than 0 with a target that has a
// destination; an external source with a target that has a destination and
// a source type of 2 (zone envelope), or 1 with a source other than 0.
// Versions below 18 other than 17 read as 18.
//
// Reading a present slot takes a new block from the pool when the slot is
// empty, resets the block to its defaults and reads the chunk, whose id must
// be the block's (SER::BWrongChunk otherwise); reading an absent slot
// destroys the block there and gives it back. A pool that cannot give a
// block ends the read with SER::BPoolExhausted, that slot left empty: every
// slot then holds a complete block or none. Other failures leave the slots
// read so far, and the caller abandons the object.
//
// Blocks come from the pool given at construction, or from the global object
// pool when none was given; they are destroyed in place and given back to
// the same pool, slot by slot in ascending order, when the table is
// destroyed.
//
// Threads: control thread; "not while audio runs" for the blocks the engine
// has built objects from.

#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/serialisation/serializable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class BPoolMem;

// Whether a block is written present (see above).
bool slotInUse(const BParFX& block) noexcept;
bool slotInUse(const BParInternalMod& block) noexcept;
bool slotInUse(const BParExternalMod& block) noexcept;

template <class T, size_t N>
class BParameterArraySer : public SER::BSerializable {
public:
    static constexpr size_t kSlots = N;

    explicit BParameterArraySer(BPoolMem* pool = nullptr) : pool_(pool) {}
    BParameterArraySer(const BParameterArraySer&) = delete;
    BParameterArraySer& operator=(const BParameterArraySer&) = delete;
    ~BParameterArraySer() override { releaseAll(); }

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // The block of a slot; null for an empty slot or an index outside 0..N-1.
    T* slot(int index) const noexcept;
    // The pointer table, for the get-or-create helpers of the slot kinds.
    std::span<T*> slots() noexcept { return slots_; }
    // The get-or-create of a slot: a new block when empty, then its reset.
    // Null for an index outside the table or when the pool has no room.
    T* resetSlot(int index) noexcept;
    // Destroys the slot's block, gives it back to the pool and empties the
    // slot; nothing for an empty slot or an index outside the table.
    void releaseSlot(int index) noexcept;
    // releaseSlot for every slot, in ascending order.
    void releaseAll() noexcept;

    // The pool blocks come from (the global object pool when none was given).
    BPoolMem* pool() const noexcept;

private:
    std::array<T*, N> slots_{};
    BPoolMem* pool_;
};

template <class T, size_t N>
using BParameterArray = BParameterArraySer<T, N>;

extern template class BParameterArraySer<BParFX, 8>;
extern template class BParameterArraySer<BParInternalMod, 16>;
extern template class BParameterArraySer<BParExternalMod, 32>;

using BEffectSlotArray = BParameterArraySer<BParFX, 8>;
using BInternalModSlotArray = BParameterArraySer<BParInternalMod, 16>;
using BExternalModSlotArray = BParameterArraySer<BParExternalMod, 32>;
