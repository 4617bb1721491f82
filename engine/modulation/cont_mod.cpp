/*
 * Holds the target records' ownership of their programs and the base behaviour that modulators
 * inherit. A prototype's records own their programs, while voice copies only point at them, so
 * what is written into a program through one record is seen through the others. Group changes pass
 * through the target-list operations, and a voice start then resets the programs' run flags before
 * the first block.
 */
#include "engine/modulation/cont_mod.h"
#include "engine/serialisation/blocks/mod_target.h"

#include <algorithm>
#include <utility>

// The class word and the engine pointer take 16 bytes, so the program starts at byte 16 and 48
// bytes of the 64-byte line remain for it.
static_assert(alignof(BContModProgram) == 64 && sizeof(BContModTargetProgram) == 16,
              "the holder's class word and its program's first 48 bytes share a cache line");

// The kept lane is left out on purpose, so a copy starts with tag 0. The prototype must outlive
// the copy, which holds a bare pointer to its program.
BContModTarget::BContModTarget(const BContModTarget& prototype) noexcept
    : destination(prototype.destination)
    , subIndex(prototype.subIndex)
    , flags(prototype.flags)
    , smoothing(prototype.smoothing)
    , intensity(prototype.intensity)
    , program_(prototype.program_)
    , ownsProgram_(false)
    , usualHolder_(prototype.usualHolder_)
{
}

BContModTarget::~BContModTarget()
{
    if (ownsProgram_)
        delete program_;
}

void BContModTarget::adoptProgram(std::unique_ptr<BContModTargetProgram> program) noexcept
{
    // The old pointer and its ownership are read out before being overwritten, and the delete
    // comes last, so the record never points at a deleted program. Null leaves it owning nothing.
    BContModTargetProgram* old = std::exchange(program_, program.release());
    const bool ownedOld = std::exchange(ownsProgram_, program_ != nullptr);
    usualHolder_ = dynamic_cast<BContModProgram*>(program_) != nullptr;
    if (ownedOld)
        delete old;
}

void BContMod::copyParameters(BSoundObj& source) noexcept
{
    BSoundObj::copyParameters(source);
    // Raised even when no target is copied: the next render refetches.
    refresh = 1;
    auto& twin = static_cast<BContMod&>(source);
    const int32_t count = targetCount();
    // With unequal counts the targets can't be paired by index, so only the base copy and the
    // refresh happen.
    if (twin.targetCount() != count)
        return;
    for (int32_t i = 0; i < count; ++i) {
        BContModTarget& mine = *target(i);
        const BContModTarget& theirs = *twin.target(i);
        mine.intensity = theirs.intensity;
        // Only the invert bit is taken over: own flags 0x04 with source flags 0x03 give 0x06.
        mine.flags = static_cast<uint8_t>(
            (mine.flags & ~ModProgram::kInvertedFlag) | (theirs.flags & ModProgram::kInvertedFlag));
    }
}

void BContMod::setTargets(const BModTarget* entries, int32_t count) noexcept
{
    // Null entries or a negative count leave the loop without a pass.
    const int32_t n = entries ? std::min(count, targetCount()) : 0;
    for (int32_t i = 0; i < n; ++i) {
        BContModTarget& t = *target(i);
        t.destination = entries[i].destination;
        t.subIndex = static_cast<int8_t>(entries[i].objectIndex);
        t.flags = entries[i].flags;
        t.smoothing = entries[i].smoothing;
        t.intensity = entries[i].intensity;
    }
}

void BContMod::setIntensities(const BModTarget* entries, int32_t count) noexcept
{
    const int32_t n = entries ? std::min(count, targetCount()) : 0;
    for (int32_t i = 0; i < n; ++i)
        target(i)->intensity = entries[i].intensity;
}

bool BContMod::targetsMatch(const BModTarget* entries) noexcept
{
    // Intensity, smoothing and the other flag bits may differ and still match. `entries` must hold
    // targetCount() records, as nothing here checks it.
    constexpr uint8_t kStructural = 0x02 | 0x04;
    for (int32_t i = 0; i < targetCount(); ++i) {
        const BContModTarget& t = *target(i);
        const BModTarget& e = entries[i];
        if (t.destination != e.destination)
            return false;
        // Narrowed just as setTargets stores it, so both sides compare alike.
        if (destinationHasObjectIndex(t.destination) && t.subIndex != static_cast<int8_t>(e.objectIndex))
            return false;
        if ((t.flags ^ e.flags) & kStructural)
            return false;
    }
    return true;
}

bool BContMod::modulatesVolume() noexcept
{
    for (int32_t i = 0; i < targetCount(); ++i)
        if (target(i)->destination == 2)
            return true;
    return false;
}

void BContMod::setEngine(void* engineRef) noexcept
{
    for (int32_t i = 0; i < targetCount(); ++i)
        if (BContModTargetProgram* program = target(i)->program())
            program->engine = engineRef;
}

void BContMod::generate(float* out, int32_t count) noexcept
{
    if (out && count > 0)
        std::fill(out, out + count, constantValue());
}

void BContMod::start(int32_t offset) noexcept
{
    (void)offset;
    refresh = 0;
    for (int32_t i = 0; i < targetCount(); ++i) {
        BContModTargetProgram* holder = target(i)->program();
        if (ModProgram* program = holder ? holder->modProgram() : nullptr) {
            // Flag bits other than these two survive the restart.
            const auto state
                = static_cast<uint8_t>((program->flags() & ~ModProgram::kPrimedFlag) | ModProgram::kTailFlag);
            program->setFlags(state);
        }
    }
}
