// Small engine reads the script language asks for while it runs.

#include "engine/edit/runtime_services.h"
#include "engine/model/automation_object.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/parameter_array.h"
#include "engine/services/engine_gui.h"
#include "engine/model/zone.h"
#include "engine/streaming/stream_request_execute.h"
#include "engine/streaming/streaming_engine.h"
#include "engine/voices/key_zone_table.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <functional>

namespace {

// Inserts `group` into the ascending list `groups` (`count` long, room for
// `capacity`) unless it is there. A full list keeps its lowest groups.
void insertGroupSorted(int32_t* groups, int32_t& count, int32_t capacity, int32_t group) noexcept
{
    // The caller keeps the list sorted and free of duplicates, because the binary search relies on
    // that order.
    int32_t* end = groups + count;
    int32_t* at = std::lower_bound(groups, end, group);
    if (at != end && *at == group)
        return;
    if (count < capacity) {
        // Shifts the tail up by one place, copying from the back because source and target
        // overlap.
        std::copy_backward(at, end, end + 1);
        ++count;
    } else if (at == end) {
        // Full, and the new group is above all the listed ones, so it is the one left out.
        return;
    } else {
        // Full, so the highest group falls off the end: with room for three, putting 4 into 2, 5,
        // 9 leaves 2, 4, 5.
        std::copy_backward(at, end - 1, end);
    }
    *at = group;
}

// An assignment's source, module or chain field fits a key that names one
// exactly; a negative key takes the fields that name none (-1 and -2).
bool slotFieldFits(int32_t key, int32_t field) noexcept
{
    return key >= 0 ? field == key : (field == -1 || field == -2);
}

} // namespace

// Walks the program's key table and collects the groups whose zones fit the note, ascending and
// without duplicates. Key -1 takes every key, and a negative velocity or group switches that test
// off. The result is the number of entries written, never more than `capacity`.
int32_t BEngine::groupsForNote(int32_t address, int32_t channel, int32_t key, int32_t velocity, int32_t group,
                               int32_t* groups, int32_t capacity) const noexcept
{
    BProgram* program = instrumentAt(address);
    if (!program || !groups || capacity <= 0 || key < -1 || key >= BKeyZoneTable::kKeys)
        return 0;
    int32_t count = 0;
    // Every path from here must reach the leave() below, also when there is no table, so don't
    // return from inside the loops.
    const int32_t* table = program->keyTable.enter();
    if (table) {
        const int32_t firstKey = key < 0 ? 0 : key;
        const int32_t lastKey = key < 0 ? BKeyZoneTable::kKeys - 1 : key;
        for (int32_t k = firstKey; k <= lastKey; ++k) {
            const int32_t start = BKeyZoneTable::listStart(table, k);
            if (start < 0)
                continue;
            // A key's list runs until a negative entry; the table length bounds the walk as well.
            for (int32_t i = start; i < BKeyZoneTable::length(table); ++i) {
                const int32_t index = BKeyZoneTable::entry(table, i);
                if (index < 0)
                    break;
                const BZone* zone = program->zone(index);
                if (!zone || (group >= 0 && zone->groupIndex != group) ||
                    (velocity >= 0 && (velocity < zone->lowVelocity || velocity > zone->highVelocity)))
                    continue;
                const BGroup* owner = program->group(zone->groupIndex);
                // The group stores its channel counted from 1 and the caller counts from 0, so a
                // stored 1 fits channel 0. A stored 0 or less takes any channel.
                if (!owner || (owner->midiChannel > 0 && owner->midiChannel != channel + 1))
                    continue;
                insertGroupSorted(groups, count, capacity, zone->groupIndex);
            }
        }
    }
    program->keyTable.leave();
    return count;
}

// Appends to `addresses` without emptying it first. A negative slot means the whole rack; a slot
// past the last one makes the range empty and adds nothing.
void BEngine::listInstruments(int32_t slot, std::vector<int32_t>& addresses) const
{
    const int32_t first = slot < 0 ? 0 : slot;
    const int32_t last = slot < 0 ? BBank::kSlotCount - 1 : std::min(slot, BBank::kSlotCount - 1);
    for (int32_t s = first; s <= last; ++s) {
        const BProgramContainer* container = rack().slot(s);
        if (!container)
            continue;
        // A single slot yields just its first program found.
        if (container->kind() == BProgramContainer::kSingle) {
            for (int32_t p = 0; p < BProgramContainer::kPrograms; ++p)
                if (container->program(p)) {
                    addresses.push_back(s * 128 + p);
                    break;
                }
        } else if (container->kind() == BProgramContainer::kBank) {
            // A bank is read up to its first empty place: programs 0, 1 and 3 yield 0 and 1.
            for (int32_t p = 0; p < BProgramContainer::kPrograms && container->program(p); ++p)
                addresses.push_back(s * 128 + p);
        }
    }
}

// The middle of the velocity range on a scale of 0 to 1. A low limit of 1 counts as 0, so 1 to 127
// gives 0.5, and 64 to 127 gives 0.75.
float BZone::velocityCentre() const noexcept
{
    const float low = lowVelocity <= 1 ? 0.0f : float(lowVelocity) / 128.0f;
    return ((float(highVelocity) + 1.0f) / 128.0f - low) * 0.5f + low;
}

float BEngine::streamingLoad() const noexcept
{
    return float(diskUrgency());
}

float BEngine::processingLoad() const noexcept
{
    if (!processingLoadSource_)
        return 0.0f;
    const float load = processingLoadSource_->processingLoadPercent();
    // NaN is tested first because std::clamp would let it through.
    return std::isnan(load) ? 0.0f : std::clamp(load, 0.0f, 100.0f);
}

bool BEngine::scriptSlotState(int32_t address, int32_t slot) const noexcept
{
    return scriptSlotRecords_ && scriptSlotRecords_->slotStateByte(address < 0 ? -1 : address, slot, 0, false) > 0;
}

bool BEngine::takeScriptSlotFlag(int32_t address, int32_t slot, int32_t which) noexcept
{
    // Value 0 is the state scriptSlotState reads without the final true, so it can't be taken
    // here.
    if (which != 1 && which != 2)
        return false;
    return scriptSlotRecords_ && scriptSlotRecords_->slotStateByte(address < 0 ? -1 : address, slot, which, true) > 0;
}

int32_t BEngine::instrumentDfdValue(int32_t address) const noexcept
{
    const BProgram* program = instrumentAt(address);
    return program ? program->dfdChannelPreloadSize : 0;
}

// Addresses above the rack's last one ask for the engine's own parameters, negative ones have
// none.
bool BEngine::hostParameterTouched(int32_t address, int32_t number) const noexcept
{
    if (address > BBank::kMaxAddress)
        return engineHostParameterTouched(number);
    const BProgramContainer* slot = address < 0 ? nullptr : rack().slot(address / 128);
    if (!slot || number < 0 || number >= BProgramContainer::kHostParameters)
        return false;
    // The flags are packed 64 to a word: number 70 is bit 6 of word 1.
    return (slot->touchedHostParameters[number / 64].load(std::memory_order_acquire) >> (number % 64) & 1) != 0;
}

void BEngine::forEachSlotChannel(int32_t slot, const std::function<void(int32_t channel)>& f) const
{
    // An empty function throws even for a slot out of range, as it is checked first.
    if (!f)
        throw std::bad_function_call();
    if (slot < 0 || slot >= BBank::kSlotCount)
        return;
    const int32_t stored = rack().midiChannel[slot];
    // 0 stands for all sixteen channels; otherwise the stored value counts from 1, so 5 calls
    // f(4). Values above the table's channels call nothing.
    if (stored <= 0) {
        for (int32_t channel = 0; channel < 16; ++channel)
            f(channel);
    } else if (stored <= BMidiInputTables::kChannels) {
        f(stored - 1);
    }
}

// Reading and clearing are one atomic step, so an overload checkRenderBudget flags in between
// isn't lost.
bool BEngine::takeRenderOverloadFlag() noexcept
{
    return renderOverloadFlag.exchange(0, std::memory_order_relaxed) != 0;
}

bool BEngine::takeStreamOverloadFlag() noexcept { return takeStreamOverload(); }

void BEngine::checkRenderBudget(int32_t frames) noexcept
{
    // The negated comparison also turns away a NaN sample rate, and the division below needs a
    // positive one.
    if (directLoadMode || renderSwitchActive || frames <= 0 || !(sampleRate > 0.0f))
        return;
    const double spent =
        auxJobTimes[1][0].load(std::memory_order_relaxed) - auxJobTimes[0][0].load(std::memory_order_relaxed);
    // The budget is the block's playing time in milliseconds: 512 frames at 48000 Hz allow about
    // 10.67. The flag is only raised here and stays up until takeRenderOverloadFlag.
    if (spent > double(frames) * 1000.0 / double(sampleRate))
        renderOverloadFlag.store(1, std::memory_order_relaxed);
}

double takePeakTotal(bool reset) noexcept
{
    std::atomic<double>& peak = streamingStatistics().peakBytesHeld;
    return reset ? peak.exchange(0.0, std::memory_order_relaxed) : peak.load(std::memory_order_relaxed);
}

// Returns -1 when there is no such envelope or it isn't in use, and 0 when it has no points.
// Otherwise the level of the point at or before the position is scaled by how far the position has
// come towards the next point.
float BZone::envelopeValueAt(int32_t envelope, double position, bool falling) const noexcept
{
    if (envelope < 0 || envelope >= kZoneEnvelopes)
        return -1.0f;
    const BZoneLevelEnv& env = envelopes[envelope];
    const BZoneEnvPoint* points = env.pointData();
    if (env.extModIdx < 0 || !points)
        return -1.0f;
    const int32_t count = env.pointCount();
    if (count <= 0)
        return 0.0f;
    // Clamped before the cast, since converting a double outside the int32_t range is undefined.
    const int32_t at = env.pointIndexAt(int32_t(std::clamp<double>(std::floor(position), INT32_MIN, INT32_MAX)));
    const int32_t i = std::max(at, 0);
    // The last point has no successor to measure a span to, so its level is returned unscaled,
    // whatever `falling` says.
    if (i == count - 1)
        return points[i].level;
    const double span = double(points[i + 1].position) - double(points[i].position);
    // With points at 100 and 300 and a level of 0.8, position 150 gives a share of 0.25 and a
    // result of 0.2, or 0.6 when falling. Points at the same position count as fully passed.
    double share = span > 0.0 ? std::clamp((position - double(points[i].position)) / span, 0.0, 1.0) : 1.0;
    if (falling)
        share = 1.0 - share;
    return float(double(points[i].level) * share);
}

// The first compressor of either type in slot order decides; later ones are not looked at.
bool BEngine::compressorOptionFlag(const BParameterArraySer<BParFX, 8>& chain) const noexcept
{
    for (int32_t i = 0; i < int32_t(BEffectSlotArray::kSlots); ++i) {
        const BParFX* fx = chain.slot(i);
        if (!fx)
            continue;
        if (fx->type == BParFX::kFBComp)
            return fx->fbComp.switch3;
        if (fx->type == BParFX::kSSLGBusComp)
            return fx->sslGBusComp.switch2;
    }
    return false;
}

// An exact match wins wherever it stands in the list. With `fallback`, the first entry of fitting
// kind, module and chain that has a negative source is returned if none matches, whatever its
// parameter.
BAutomationObject* BEngine::findAssignment(int32_t address, int32_t source, int32_t objIdx, int32_t chain,
                                           int32_t parameterId, int32_t kind, bool fallback) noexcept
{
    BProgram* program = instrumentAt(address);
    if (!program)
        return nullptr;
    BHeapArray<BAutomationObject>& list = program->automation;
    BAutomationObject* spare = nullptr;
    for (int32_t i = 0; i < list.elementCount(); ++i) {
        BAutomationObject& a = *list.element(i);
        if (a.adressMode != kind || !slotFieldFits(objIdx, a.objIdx) || !slotFieldFits(chain, a.chain))
            continue;
        // The cast keeps the low 16 bits as a signed number, so 65535 there reads as -1 and fits a
        // negative source key.
        if (a.parTag == parameterId && slotFieldFits(source, int16_t(a.adress)))
            return &a;
        if (fallback && !spare && int16_t(a.adress) < 0)
            spare = &a;
    }
    return spare;
}

// Without a form manager the request is left as a pending flag instead of being dropped.
void BEngine::notifyGui()
{
    if (BFormManager* manager = formManager())
        manager->refreshViews();
    else
        guiRefreshPending.store(true, std::memory_order_release);
}
