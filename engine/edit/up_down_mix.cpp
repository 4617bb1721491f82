// The up/down mix matrix of a group (its routing table for its routed
// channel count), the edited group's channel levels and the choice of the
// morph effect the display record follows.

#include "engine/dsp/peak_meter.h"
#include "engine/model/dyx_response.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"

#include <algorithm>
#include <cstdint>
#include <thread>

namespace {

constexpr int32_t kHighestCode = 6;
constexpr int32_t kMorphDisplayClearAttempts = 1000;

const BGroupOutputRoutingBase* mixTable(const BGroup& group) noexcept
{
    return group.routing.forChannels(group.routedChannelCount());
}

} // namespace

// A table that sets no cell plays each channel to the output of its number
// (the voice render's default): the matrix shows that, and the first edit
// starts from it, so what the panel shows is what plays.
int32_t BEngine::upDownMixCode(int32_t address, int32_t group, int32_t input, int32_t output) const noexcept
{
    const BProgram* program = rack().program(address);
    const BGroup* g = program ? program->group(group) : nullptr;
    const BGroupOutputRoutingBase* table = g ? mixTable(*g) : nullptr;
    if (!table)
        return 0;
    if (!g->routing.routesAnything(g->routedChannelCount()))
        return input == output && input >= 0 && input < g->routedChannelCount() ? BGroupOutputRoutingBase::kUnityCode
                                                                                : 0;
    return table->get(output, input);
}

bool BEngine::setUpDownMixCode(int32_t address, int32_t group, int32_t input, int32_t output, int32_t code)
{
    BProgram* program = rack().program(address);
    BGroup* g = program ? program->group(group) : nullptr;
    if (!g || code < 0 || code > kHighestCode)
        return false;
    auto* table = const_cast<BGroupOutputRoutingBase*>(mixTable(*g));
    if (!table)
        return false;
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms, true);
    const int32_t width = g->routedChannelCount();
    if (input < 0 || input >= width || output < 0 || output >= BGroupOutputRoutingBase::kColumns)
        return false;
    if (!g->routing.routesAnything(width))
        for (int32_t k = 0; k < width && k < BGroupOutputRoutingBase::kColumns; ++k)
            table->set(k, k, BGroupOutputRoutingBase::kUnityCode);
    return table->set(output, input, code);
}

void BEngine::groupChannelLevels(int32_t address, int32_t group, float (&levels)[16]) noexcept
{
    std::fill(std::begin(levels), std::end(levels), 0.0f);
    BProgram* program = rack().program(address);
    BGroup* g = program ? program->group(group) : nullptr;
    if (!g)
        return;
    g->levelDisplay = 1;
    if (address != rack().currentInstrument() || program->editor.activeGroupIdx != group)
        return;
    for (int32_t c = 0; c < 16; ++c)
        levels[c] = editedGroupMeters[c].readDisplayLevel();
}

void BEngine::selectMorphFilterDisplay(int32_t address, int32_t group, int32_t slot) noexcept
{
    if (!dyxResponse)
        return;
    const bool other = dyxResponse->watchedInstrument != address || dyxResponse->watchedGroup != group
                       || dyxResponse->watchedSlot != slot;
    dyxResponse->watchedInstrument = address;
    dyxResponse->watchedGroup = group;
    dyxResponse->watchedSlot = slot;
    // What the record holds belongs to the effect watched before: a panel
    // must not show another filter's layers as its own.
    if (other)
        clearMorphDisplay();
}

void BEngine::clearMorphDisplay() noexcept
{
    if (!dyxResponse)
        return;
    // A render thread holds the record for one block at most: a few tries
    // find it free.
    for (int32_t attempt = 0; attempt < kMorphDisplayClearAttempts; ++attempt) {
        if (dyxResponse->accessCount.fetch_add(1, std::memory_order_acq_rel) == 0) {
            dyxResponse->clearShown();
            dyxResponse->release();
            return;
        }
        dyxResponse->release();
        std::this_thread::yield();
    }
}
