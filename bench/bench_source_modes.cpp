// Source modes on the voice side: a voice's copy of its group's prototype
// made in place and dropped again (the copy a voice start makes), the
// per-sync parameter take-over of a playing copy, and the group's settings
// push into the prototype (control thread). Each runs over the seven mode
// classes; items per second count copies, syncs or pushes.

#include "bench_engine.h"
#include "engine/model/group_blocks.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/sourcemodes/source_mode_factory.h"
#include "engine/sourcemodes/source_modes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr std::array<int32_t, 7> kSubtypes = {1, 2, 4, 5, 6, 7, 8};
// Room for the largest of the seven mode classes.
constexpr std::size_t kLargestMode = std::max({sizeof(BToneMachine), sizeof(BTimeMachine), sizeof(BTimeMachine2),
                                               sizeof(BSlice), sizeof(BSP1200), sizeof(BMPC60),
                                               sizeof(BTimeMachine3)});

struct Prototypes {
    Prototypes()
    {
        bench::sharedPools();
        for (std::size_t i = 0; i < kSubtypes.size(); ++i) {
            createSourceModeObject(slots[i], BMachineBase::classIdFor(kSubtypes[i], false));
            slots[i].object->setSampleRate(44100.0f);
            slots[i].live = true;
        }
    }
    std::array<BSoundObjSlot, kSubtypes.size()> slots;
};

Prototypes& prototypes()
{
    static Prototypes made;
    return made;
}

void BM_SourceModeVoiceCopy(benchmark::State& state)
{
    Prototypes& group = prototypes();
    alignas(16) static unsigned char storage[kLargestMode];
    for (auto _ : state) {
        for (BSoundObjSlot& slot : group.slots) {
            BSoundObj* copy = slot.object->cloneInto(storage);
            copy->copyParameters(*slot.object);
            benchmark::DoNotOptimize(copy);
            copy->~BSoundObj();
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSubtypes.size()));
}
BENCHMARK(BM_SourceModeVoiceCopy);

void BM_SourceModeCopySync(benchmark::State& state)
{
    Prototypes& group = prototypes();
    alignas(16) static unsigned char storage[kSubtypes.size()][kLargestMode];
    std::array<BSoundObj*, kSubtypes.size()> copies{};
    for (std::size_t i = 0; i < copies.size(); ++i)
        copies[i] = group.slots[i].object->cloneInto(storage[i]);
    for (auto _ : state) {
        for (std::size_t i = 0; i < copies.size(); ++i)
            copies[i]->copyParameters(*group.slots[i].object);
        benchmark::ClobberMemory();
    }
    for (BSoundObj* copy : copies)
        copy->~BSoundObj();
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSubtypes.size()));
}
BENCHMARK(BM_SourceModeCopySync);

void BM_SourceModePush(benchmark::State& state)
{
    Prototypes& group = prototypes();
    BParSrcMode block;
    block.smooth = 0.7f;
    block.grainLength = 12.0f;
    for (auto _ : state) {
        for (BSoundObjSlot& slot : group.slots)
            pushSourceModeParameters(*slot.object, block, 1.25f, 44100.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSubtypes.size()));
}
BENCHMARK(BM_SourceModePush);

} // namespace
