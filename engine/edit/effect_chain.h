#pragma once
// BEffectChain: one eight-slot insert chain as the effect moves see it: the
// parameter blocks, the slot order table the object synchronisation applies
// to the running objects, its order-changed flag, and where the chain lives
// (a group's chain, the instrument's insert chain or one of its 16 bus
// chains), which decides the automation and modulation that follow a move.
//
// Threads: control thread, under the instrument's slot lock or the engine
// lock (the blocks move; the running objects follow through the
// synchronisation, directly while the audio side is held).

#include <cstdint>

class BEngine;
class BGroup;
class BInsertBus;
class BProgram;

class BEffectChain {
public:
    // The insert chain of group `group` of `program`.
    static BEffectChain ofGroup(BProgram& program, int32_t group) noexcept;
    // Bus `bus` (0 .. 15) of `program`, or -1 its insert chain.
    static BEffectChain ofBus(BProgram& program, int32_t bus) noexcept;

    // False for a group or bus that does not exist.
    bool valid() const noexcept { return group_ != nullptr || bus_ != nullptr; }
    // The automation chain id: 1 the insert chain, 3 + bus, -1 a group's.
    int32_t chainId() const noexcept { return chainId_; }

    // Moves the effect in slot `from` (0 .. 7) to insertion point `to`
    // (0 .. 8, between slots): moving up it lands in to - 1, moving down in
    // `to`, the slots between shifting one place towards `from`. The order
    // table is reset first and then follows the blocks; the automation of
    // every shifted slot follows it (the moved slot's through a temporary
    // slot 8) and, in a group, each modulation target on an insert effect
    // follows once. Then the chain's objects are rebuilt. -1, nothing
    // changed, for an invalid chain, a slot or point out of range or an
    // empty `from`; 0 otherwise (a point next to `from` moves nothing).
    int32_t moveEffect(BEngine& engine, int32_t address, int32_t from, int32_t to);

private:
    BEffectChain(BGroup* group, BInsertBus* bus, int32_t groupIndex, int32_t chainId) noexcept
        : group_(group), bus_(bus), groupIndex_(groupIndex), chainId_(chainId)
    {
    }

    BGroup* group_;
    BInsertBus* bus_;
    int32_t groupIndex_;
    int32_t chainId_;
};
