/*
 * Implements the group's fixed-size routing tables, its default state and the housekeeping on its
 * start criteria, voice list and voice memory size. Construction ends in a reset that leaves the
 * routing tables cleared; default routes appear only when the output routing is rebuilt, which
 * reads the channel count or, with a surround panner in the insert chain, the panner's speaker
 * count. The sixteen tables are picked by channel count, and writers and readers go through the
 * same lookup. Runtime objects are not built here: the group hands that to the engine's object
 * synchronisation and only adds up the memory their copies need per voice.
 */
#include "engine/model/group.h"

#include "engine/memory/pool_mem.h"
#include "engine/effects/effect_base.h"
#include "engine/model/engine.h"
#include "engine/model/object_class_ids.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/voices/voice.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------
// BGroupRoutingTables

BGroupOutputRoutingBase* BGroupRoutingTables::forChannels(int32_t channels) noexcept
{
    switch (channels) {
    case 1: return &outRouting_1;
    case 2: return &outRouting_2;
    case 3: return &outRouting_3;
    case 4: return &outRouting_4;
    case 5: return &outRouting_5;
    case 6: return &outRouting_6;
    case 7: return &outRouting_7;
    case 8: return &outRouting_8;
    case 9: return &outRouting_9;
    case 10: return &outRouting_10;
    case 11: return &outRouting_11;
    case 12: return &outRouting_12;
    case 13: return &outRouting_13;
    case 14: return &outRouting_14;
    case 15: return &outRouting_15;
    case 16: return &outRouting_16;
    default: return nullptr;
    }
}

// Must pair counts with tables exactly as forChannels does, since setRowWord writes through this
// lookup while clearAll and resetOutputRouting go through the other one.
const uint8_t* BGroupRoutingTables::cells(int32_t channels) const noexcept
{
    switch (channels) {
    case 1: return outRouting_1.rows;
    case 2: return outRouting_2.rows;
    case 3: return outRouting_3.rows;
    case 4: return outRouting_4.rows;
    case 5: return outRouting_5.rows;
    case 6: return outRouting_6.rows;
    case 7: return outRouting_7.rows;
    case 8: return outRouting_8.rows;
    case 9: return outRouting_9.rows;
    case 10: return outRouting_10.rows;
    case 11: return outRouting_11.rows;
    case 12: return outRouting_12.rows;
    case 13: return outRouting_13.rows;
    case 14: return outRouting_14.rows;
    case 15: return outRouting_15.rows;
    case 16: return outRouting_16.rows;
    default: return nullptr;
    }
}

bool BGroupRoutingTables::setRowWord(int32_t channels, int32_t row, uint64_t word) noexcept
{
    const uint8_t* rows = cells(channels);
    // A table has as many usable rows as channels, so row 2 of the two-channel table is refused
    // even though row 2 of the three-channel table is accepted.
    if (!rows || row < 0 || row >= channels)
        return false;
    // The tables are this object's own: only the lookup is shared with the
    // readers.
    uint8_t* bytes = const_cast<uint8_t*>(rows) + row * BGroupOutputRoutingBase::kRowBytes;
    // The shift fixes the byte order whatever the host's: byte 0 takes the lowest eight bits. A
    // word of 0x0102 is stored as 02, 01 and then zeros.
    for (int32_t b = 0; b < BGroupOutputRoutingBase::kRowBytes; ++b)
        bytes[b] = uint8_t(word >> (8 * b));
    return true;
}

// Answers null both for a channel count without a table and for a table whose rows are all zero,
// so a caller that gets a pointer knows at least one cell is set.
const uint8_t* BGroupRoutingTables::routingCells(int32_t channels) const noexcept
{
    const uint8_t* rows = cells(channels);
    if (!rows)
        return nullptr;
    uint64_t any = 0;
    for (int32_t r = 0; r < channels; ++r) {
        uint64_t row;
        static_assert(sizeof row == BGroupOutputRoutingBase::kRowBytes);
        // Copying into a local word avoids reading the byte array through a wider, possibly
        // misaligned pointer. Only zero or non-zero matters afterwards, so the host's byte order
        // plays no part.
        std::memcpy(&row, rows + r * BGroupOutputRoutingBase::kRowBytes, sizeof row);
        any |= row;
    }
    return any != 0 ? rows : nullptr;
}

void BGroupRoutingTables::clearAll() noexcept
{
    for (int32_t n = 1; n <= 16; ++n)
        forChannels(n)->clear();
}

// ---------------------------------------------------------------------------
// BGroup: default output routing

namespace {

// The code the default routing writes.
constexpr int32_t kDefaultRouteCode = 4;

} // namespace

int32_t BGroup::pannerRoutedChannelCount() const noexcept
{
    // The first match in slot order decides; a bypassed panner is passed over and a later one can
    // still answer. The class id test has to come before the cast, which is unchecked.
    for (const BSoundObjSlot& slot : effectObjects)
        if (slot.live && slot.object && slot.object->classId == kSurroundPannerClassId && !slot.object->bypassed)
            // The layout's speaker count, as the voices leave the chain: the
            // base's output count follows the chain width until a note plays.
            return static_cast<const BEffectBase*>(slot.object)->configuredOutputChannelCount();
    return channelCount;
}

void BGroup::resetOutputRouting() noexcept
{
    if (holdOutputRouting)
        return;
    for (int32_t n = 1; n <= BGroupOutputRoutingBase::kColumns; ++n) {
        BGroupOutputRoutingBase& table = *routing.forChannels(n);
        table.clear();
        // With 0 outputs the inner loop never runs, so the remainder below is never taken by zero
        // and the table stays cleared.
        const int32_t outputs = std::min(routedChannelCount(), BGroupOutputRoutingBase::kColumns);
        // With 2 outputs, inputs 0 and 2 of the four-channel table feed output 0, inputs 1 and 3
        // output 1. With 4 outputs, the two-channel table fills outputs 0 and 1 and leaves 2 and 3
        // silent. A negative difference works as well: for input 3 and output 1, -2 % 2 is 0.
        for (int32_t input = 0; input < n; ++input)
            for (int32_t output = 0; output < outputs; ++output)
                if ((output - input) % outputs == 0)
                    table.set(output, input, kDefaultRouteCode);
    }
}

// ---------------------------------------------------------------------------
// BGroup

BGroup::BGroup()
{
    text.setPool(globalStringPool());
    lock.create();
    // Set here because reset leaves the zone count alone; the same goes for the modulation order
    // and the formula list filled after it.
    zoneCount = 0;
    reset();
    std::fill(std::begin(modulationOrder), std::end(modulationOrder), int16_t(-1));
    modulationFormulas.emplace_back(kDefaultFormula);
    automation.setPool(globalObjectPool());
    // The growth step is set only while the array is empty and owns no block.
    if (automation.elementCount() == 0 && !automation.data()) {
        automation.setCapacity(kAutomationGrowth);
        automation.setMinCapacity(kAutomationGrowth);
    }
}

BGroup::~BGroup()
{
    lock.destroy();
}

uint16_t BGroup::chunkId() const { return SER::ChunkId::BGroup; }
uint16_t BGroup::version() const { return SER::ChunkVersion::BGroup; }

void BGroup::reset() noexcept
{
    referenceZoneIdx = -1;
    channelCount = 0;
    storedVersion = SER::ChunkVersion::BGroup;
    perVoiceMemory = 0;
    voiceCount = 0;
    name = kDefaultName;
    interpQuality = 0;
    voiceGroup = -1;
    fxIdxAmpSplitPoint = 6;
    midiChannel = -1;
    outputTarget = -1;
    afterOutput = 0;
    keyTracking = true;
    reverse = false;
    releaseTrigger = false;
    releaseTriggerNoteMonophonic = true;
    rlsTrigCounter = 0;
    sourceMode.reset();
    sendLevels.reset();
    for (BParStartCriteria& c : startCriteria)
        c.reset();
    // Releases the parameter blocks only. The runtime objects in modulatorObjects,
    // sourceModeObject and effectObjects are not touched by a reset.
    insertEffects.releaseAll();
    internalModulators.releaseAll();
    externalModulators.releaseAll();
    automation.clear();
    routing.clearAll();
    soloed = false;
    muted = false;
    effectiveMute = false;
    invertPhase = false;
    swapChannels = false;
    textFormFlag = false;
    loFiRatesConverted = false;
    // Drops the list head without touching the voices' own groupPrev and groupNext links, so
    // voices should have left the list before a reset.
    voiceList = nullptr;
    activeVoices = 0;
    // The defaults of the volume, pan and tune parameters (tune is stored
    // as a factor: 2 to the power of 0).
    volume = 0.5f;
    pan = 0.0f;
    tune = 1.0f;
}

int32_t BGroup::insertEffectType(int32_t slot) const noexcept
{
    const BParFX* fx = insertEffects.slot(slot);
    return fx ? fx->type : 0;
}

void BGroup::compactStartCriteria() noexcept
{
    // Each pass finds the first used criterion behind an unused one and shifts the tail by one
    // place, until a scan finds no gap. (none, key, none, key) becomes (key, none, key, none)
    // after the first pass and (key, key, none, none) after the second.
    for (;;) {
        int32_t gap = 1;
        while (gap < kStartCriteria &&
               !(startCriteria[gap].mode != BParStartCriteria::kNone &&
                 startCriteria[gap - 1].mode == BParStartCriteria::kNone))
            ++gap;
        if (gap == kStartCriteria)
            return;
        for (int32_t i = gap - 1; i + 1 < kStartCriteria; ++i)
            startCriteria[i] = startCriteria[i + 1];
        // The shift leaves the last criterion as a copy of its neighbour. Clearing its mode is
        // enough to retire it; its other fields keep the copied values.
        startCriteria[kStartCriteria - 1].mode = BParStartCriteria::kNone;
    }
}

bool BGroup::sameStartCriteria(const BGroup& a, const BGroup& b) noexcept
{
    for (int32_t i = 0; i < kStartCriteria; ++i) {
        const BParStartCriteria& x = a.startCriteria[i];
        const BParStartCriteria& y = b.startCriteria[i];
        if (x.mode != y.mode)
            return false;
        // Only the fields that belong to the mode are compared, so values left over from another
        // mode make no difference. A random cycle is unequal even when a group is compared with
        // itself.
        switch (x.mode) {
        case BParStartCriteria::kOnKey:
            if (x.key_min != y.key_min || x.key_max != y.key_max)
                return false;
            break;
        case BParStartCriteria::kOnController:
            if (x.cc_min != y.cc_min || x.cc_max != y.cc_max || x.controller != y.controller)
                return false;
            break;
        case BParStartCriteria::kCycleRoundRobin:
            if (x.cycleClass != y.cycleClass)
                return false;
            break;
        case BParStartCriteria::kCycleRandom:
            return false;
        case BParStartCriteria::kSliceTrigger:
            if (x.sliceZoneIdx != y.sliceZoneIdx || x.sliceZoneSliceIdx != y.sliceZoneSliceIdx ||
                x.sequencerOnly != y.sequencerOnly)
                return false;
            break;
        default:
            break;
        }
        // The join to the next criterion matters only if one follows. Asking group a is enough: if
        // only b had a later mode, the mode test at that position would answer false.
        bool laterInUse = false;
        for (int32_t j = i + 1; j < kStartCriteria; ++j)
            laterInUse = laterInUse || a.startCriteria[j].mode != BParStartCriteria::kNone;
        if (laterInUse && x.nextCriteria != y.nextCriteria)
            return false;
    }
    return true;
}

void BGroup::updateVoiceMemorySize(bool notify)
{
    // Two objects of 100 and 40 bytes give 116 + 56 = 172. The sum is kept in 64 bits and capped
    // when stored, so it cannot wrap to a negative size.
    int64_t bytes = 0;
    auto add = [&bytes](const BSoundObjSlot& slot) {
        if (slot.object)
            bytes += int64_t(slot.size) + 16;
    };
    for (const BSoundObjSlot& slot : modulatorObjects)
        add(slot);
    add(sourceModeObject);
    for (const BSoundObjSlot& slot : effectObjects)
        add(slot);
    perVoiceMemory = int32_t(std::min<int64_t>(bytes, INT32_MAX));
    // perVoiceMemory already holds the new figure when the binding is called.
    if (notify && engine_)
        if (BVoiceBinding* binding = engine_->voiceBinding())
            binding->resizeVoiceDspMemory();
}

void BGroup::syncModulatorObjects(bool updateMemory, bool useObjectLock, bool keepTargets, bool direct)
{
    if (!engine_)
        return;
    if (BObjectSync* sync = engine_->objectSync())
        sync->syncGroupModulators(*this, updateMemory, useObjectLock, keepTargets, direct);
}

void BGroup::unlinkVoice(BVoice& voice) noexcept
{
    // The head moves on before the links are cleared, because it needs the voice's groupNext.
    if (voiceList == &voice)
        voiceList = voice.groupNext;
    if (voice.groupPrev)
        voice.groupPrev->groupNext = voice.groupNext;
    if (voice.groupNext)
        voice.groupNext->groupPrev = voice.groupPrev;
    // Cleared links make a second call for the same voice change nothing. The activeVoices count
    // is not adjusted here.
    voice.groupPrev = nullptr;
    voice.groupNext = nullptr;
}
