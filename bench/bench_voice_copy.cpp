// Voice copies of a group's prototypes: 16 modulators of 4 targets, a filter
// and two effects, cloned one after another into one voice block at
// 16-byte-aligned places (size + 16 per object, as the group's per-voice DSP
// memory is sized), then ended again. One iteration copies the whole group;
// items per second count the object copies.

#include "bench_engine.h"
#include "engine/effects/effect_modulation.h"
#include "engine/effects/effect_spatial.h"
#include "engine/filters/filter_poles.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/modulation/arp32_step.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/lfo.h"
#include "engine/modulation/mod_sources.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class Group {
public:
    Group()
    {
        bench::sharedPools();
        for (int i = 0; i < 4; ++i) {
            add<BLfoSineWithTargets<4>>();
            add<BEnvelopeAHDSRWithTargets<4>>();
            add<BExtModWithTargets<4>>();
            add<BArp32StepWithTargets<4>>();
        }
        add<BFilter2PoleLP>();
        add<BEffectStereo>();
        add<BEffectChorus>();
        for (const BSoundObjSlot& slot : slots)
            voiceBytes += slot.size + 16;
        voiceBlock = static_cast<unsigned char*>(std::aligned_alloc(16, (voiceBytes + 15) / 16 * 16));
    }
    ~Group()
    {
        std::free(voiceBlock);
    }

    template <class T>
    void add()
    {
        slots.emplace_back();
        slots.back().create<T>();
        slots.back().live = true;
    }

    std::vector<BSoundObjSlot> slots;
    std::size_t voiceBytes = 0;
    unsigned char* voiceBlock = nullptr;
};

void BM_CloneGroupIntoVoice(benchmark::State& state)
{
    static Group group;
    std::vector<BSoundObj*> copies(group.slots.size());
    for (auto _ : state) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < group.slots.size(); ++i) {
            copies[i] = group.slots[i].object->cloneInto(group.voiceBlock + at);
            at += (group.slots[i].size + 15) / 16 * 16;
        }
        benchmark::DoNotOptimize(copies.data());
        benchmark::ClobberMemory();
        for (BSoundObj* copy : copies)
            copy->~BSoundObj();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(group.slots.size()));
    state.counters["voice bytes"] = double(group.voiceBytes);
}
BENCHMARK(BM_CloneGroupIntoVoice);

} // namespace
