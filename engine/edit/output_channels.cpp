// The output section's editor: adding and deleting output strips, their
// channel counts, names and volumes, the channel map onto the device's
// channels, and the strip each rack slot plays into.

#include "engine/base/message_box.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"

#include "varave/gp/message_box.h"

#include <algorithm>
#include <string>

namespace {

constexpr int32_t kStrips = BOutputConfiguration::kStrips;
constexpr int32_t kChannels = BOutputConfiguration::kChannels;
constexpr int32_t kUnassigned = 128;
constexpr int32_t kNameCharacters = 16;
constexpr const char* kNewStripName = "<new>";
constexpr const char* kNotEnoughChannels = "Not enough channels available!";
constexpr const char* kCannotDeleteLast = "Cannot delete last output!";

void showOutputError(const char* text)
{
    BMessageBox().show(BString(text), QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok, 0);
}

// The strips in use lie first; the first without channels ends them.
int32_t usedStripCount(const BOutputConfiguration& outputs) noexcept
{
    int32_t used = 0;
    while (used < kStrips && outputs.strips[used].numChannels > 0)
        ++used;
    return used;
}

// Channel positions of strips [0, end).
int32_t channelsBefore(const BOutputConfiguration& outputs, int32_t end) noexcept
{
    int32_t sum = 0;
    for (int32_t i = 0; i < end && i < kStrips && outputs.strips[i].numChannels > 0; ++i)
        sum += outputs.strips[i].numChannels;
    return sum;
}

// Strip `from`'s settings and meters into strip `to`. The effect objects stay
// where they are: the forced synchronisation after every move rebuilds them
// from the blocks.
void moveStrip(BOutputConfiguration& outputs, int32_t to, int32_t from)
{
    OutputPartition& target = outputs.strips[to];
    const OutputPartition& source = outputs.strips[from];
    target.setName(source.name.text());
    target.numChannels = source.numChannels;
    target.auxIdx = source.auxIdx;
    target.volume = source.volume;
    target.currentVolume = source.currentVolume;
    for (int32_t e = 0; e < OutputPartition::kEffects; ++e)
        target.effects[e] = source.effects[e];
    target.latency = source.latency;
    target.storedVersion = source.storedVersion;
    outputs.stripRecords[to] = outputs.stripRecords[from];
}

// Rack slots holding instruments whose strip `pick` selects are routed to
// the strip `next` gives, forced.
template <class Pick, class Next>
void rerouteSlots(BBank& rack, Pick&& pick, Next&& next)
{
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        BProgramContainer* slot = rack.slot(s);
        if (slot->kind() != BProgramContainer::kEmpty && pick(slot->outputStrip))
            slot->setOutputStrip(next(slot->outputStrip), true);
    }
}

// Groups and buses that play straight into a strip name it by its index: when
// strips move, they go with their strip. `next` gives strip s's new index, or
// -1 for a strip that is gone, which sends them back to their instrument's
// own output.
template <class Next>
void moveStripReferences(BBank& rack, Next&& next)
{
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer* slot = rack.slot(s);
        if (!slot || slot->kind() == BProgramContainer::kEmpty)
            continue;
        for (int32_t n = 0; n < BProgramContainer::kPrograms; ++n)
            if (BProgram* program = slot->program(n))
                program->moveStripRoutings(kStrips, next);
    }
}

// The output section's selected insert slot ((strip << 8) | slot) goes with
// its strip, and with a strip that is gone the selection goes too.
template <class Next>
void moveSelectedInsert(int32_t& selected, Next&& next)
{
    if (selected < 0)
        return;
    const int32_t strip = next(selected >> 8);
    selected = strip < 0 ? -1 : strip << 8 | (selected & 0xFF);
}

// The first `count` characters (code points) of a UTF-8 text.
std::string firstCharacters(const char* text, int32_t count)
{
    std::string out;
    if (!text)
        return out;
    int32_t characters = 0;
    for (const char* p = text; *p; ++p) {
        const bool starts = (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
        if (starts && characters++ == count)
            break;
        out.push_back(*p);
    }
    return out;
}

} // namespace

int32_t BEngine::freeOutputChannelCount() const noexcept
{
    return kChannels - channelsBefore(rack().outputs, kStrips);
}

void BEngine::addOutputChannel(int32_t after, int32_t channels)
{
    if (after < -1 || channels < 1)
        return;
    if (after >= kStrips - 1 || channels > freeOutputChannelCount()) {
        showOutputError(kNotEnoughChannels);
        return;
    }
    BBank& r = rack();
    BOutputConfiguration& outputs = r.outputs;
    EngineLock lock(*this, -1);
    // The new strip joins the strips in use: after the last of them at most.
    const int32_t used = usedStripCount(outputs);
    after = std::min(after, used - 1);
    for (int32_t i = used - 1; i > after; --i)
        moveStrip(outputs, i + 1, i);

    int32_t* map = outputs.physOutMapping;
    const int32_t gap = channelsBefore(outputs, after + 1);
    for (int32_t i = kChannels - 1; i >= gap + channels; --i)
        map[i] = map[i - channels];
    std::fill(map + gap, map + std::min(gap + channels, kChannels), kUnassigned);

    OutputPartition& strip = outputs.strips[after + 1];
    strip.reset();
    outputs.stripRecords[after + 1] = BLevelHistory();
    r.stripSignal[after + 1] = false;
    strip.numChannels = int16_t(channels);
    strip.setName(kNewStripName);

    rerouteSlots(r, [after](int32_t s) { return s > after; }, [](int32_t s) { return s + 1; });
    const auto next = [after](int32_t s) { return s > after ? s + 1 : s; };
    moveStripReferences(r, next);
    moveSelectedInsert(guiState.selectedOutputInsert, next);
    r.syncOutputEffectObjects(true, true, false, -1, -1, true);
}

void BEngine::deleteOutputChannel(int32_t index)
{
    BBank& r = rack();
    BOutputConfiguration& outputs = r.outputs;
    if (index < 0 || index >= kStrips)
        return;
    // The only ordinary strip stays, wherever the aux returns sit.
    int32_t ordinary = 0;
    for (int32_t i = 0; i < kStrips && outputs.strips[i].numChannels > 0; ++i)
        ordinary += outputs.strips[i].auxIdx < 0 ? 1 : 0;
    if (ordinary < 2) {
        showOutputError(kCannotDeleteLast);
        return;
    }
    if (outputs.strips[index].numChannels <= 0)
        return;
    for (int32_t e = 0; e < OutputPartition::kEffects; ++e)
        if (outputs.strips[index].effects[e].type != BParFX::kNone)
            removeOutputEffect(index, e);

    EngineLock lock(*this, -1);
    int32_t* map = outputs.physOutMapping;
    const int32_t first = channelsBefore(outputs, index);
    const int32_t count = outputs.strips[index].numChannels;
    for (int32_t i = first; i + count < kChannels; ++i)
        map[i] = map[i + count];
    std::fill(map + std::max(first, kChannels - count), map + kChannels, kUnassigned);

    const int32_t used = usedStripCount(outputs);
    for (int32_t i = index; i + 1 < used; ++i)
        moveStrip(outputs, i, i + 1);
    OutputPartition& freed = outputs.strips[used - 1];
    freed.reset();
    freed.numChannels = 0;
    outputs.stripRecords[used - 1] = BLevelHistory();
    r.stripSignal[used - 1] = false;

    // One strip down; from the deleted strip onto an aux return below it
    // no instrument plays, so to strip 0.
    rerouteSlots(r, [index](int32_t s) { return s >= index; }, [&outputs](int32_t s) {
        const int32_t down = std::max(s - 1, 0);
        return outputs.strips[down].auxIdx >= 0 ? 0 : down;
    });
    const auto next = [index](int32_t s) { return s < index ? s : s > index ? s - 1 : -1; };
    moveStripReferences(r, next);
    moveSelectedInsert(guiState.selectedOutputInsert, next);
    r.syncOutputEffectObjects(true, true, false, -1, -1, true);
}

void BEngine::setOutputChannelCount(int32_t index, int32_t channels)
{
    if (index < 0 || index >= kStrips || channels < 1)
        return;
    BBank& r = rack();
    BOutputConfiguration& outputs = r.outputs;
    const int32_t old = outputs.strips[index].numChannels;
    if (channels == old)
        return;
    const int32_t delta = channels - old;
    if (freeOutputChannelCount() < delta) {
        showOutputError(kNotEnoughChannels);
        return;
    }
    EngineLock lock(*this, -1);
    int32_t* map = outputs.physOutMapping;
    const int32_t end = channelsBefore(outputs, index) + std::max(old, 0);
    if (delta < 0) {
        const int32_t drop = -delta;
        for (int32_t i = end - drop; i + drop < kChannels; ++i)
            map[i] = map[i + drop];
        std::fill(map + kChannels - drop, map + kChannels, kUnassigned);
    } else {
        for (int32_t i = kChannels - 1; i >= end + delta; --i)
            map[i] = map[i - delta];
        std::fill(map + end, map + std::min(end + delta, kChannels), kUnassigned);
    }
    outputs.strips[index].numChannels = int16_t(channels);
    rerouteSlots(r, [index](int32_t s) { return s == index; }, [](int32_t s) { return s; });
    r.syncOutputEffectObjects(true, true, false, -1, -1, true);
}

void BEngine::setOutputName(int32_t index, const char* name)
{
    if (index >= 0 && index < kStrips)
        rack().outputs.strips[index].setName(firstCharacters(name, kNameCharacters).c_str());
}

void BEngine::setOutputVolume(int32_t index, float gain) noexcept
{
    if (index >= 0 && index < kStrips)
        rack().outputs.strips[index].volume = gain;
}

void BEngine::setOutputChannelMapEntry(int32_t index, int32_t deviceChannel) noexcept
{
    if (index >= 0 && index < kChannels)
        rack().outputs.physOutMapping[index] = deviceChannel;
}

void BEngine::setSlotOutput(int32_t slot, int32_t strip)
{
    BProgramContainer* container = rack().slot(slot);
    if (!container || container->kind() == BProgramContainer::kEmpty)
        return;
    EngineLock lock(*this, slot);
    container->setOutputStrip(strip, false);
}
