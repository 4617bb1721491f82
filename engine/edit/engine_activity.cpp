#include "engine/edit/engine_activity.h"

#include "engine/midi/midi_routing_state.h"
#include "engine/model/engine.h"

#include <atomic>
#include <cstddef>

namespace {

template <std::size_t N>
void takeInto(std::atomic<uint64_t> (&marks)[N], uint64_t (&shown)[N]) noexcept
{
    for (std::size_t i = 0; i < N; ++i)
        shown[i] = marks[i].exchange(0, std::memory_order_relaxed);
}

template <std::size_t N>
bool bitOf(const uint64_t (&set)[N], int32_t n) noexcept
{
    return n >= 0 && std::size_t(n) < N * 64 && (set[std::size_t(n) / 64] >> (n % 64) & 1) != 0;
}

} // namespace

void latchEngineActivity(BEngine& engine) noexcept
{
    BMidiRoutingState& state = engine.midiRoutingState();
    takeInto(state.controllerActivity, state.shownControllerActivity);
    takeInto(state.hostParameterActivity, state.shownHostParameterActivity);
}

bool engineControllerActive(const BEngine& engine, int32_t controller) noexcept
{
    return bitOf(engine.midiRoutingState().shownControllerActivity, controller);
}

bool engineHostParameterActive(const BEngine& engine, int32_t number) noexcept
{
    return bitOf(engine.midiRoutingState().shownHostParameterActivity, number);
}
