// Effect slot blocks as a load or a snapshot meets them: an insert chain of
// eight slots (filter, delay, convolution, surround panner, compressor,
// reverb, chorus, gainer) written into memory and read back into a second
// chain whose blocks are reused, and the reset every slot read starts with.

#include "engine/serialisation/blocks/parameter_array.h"
#include "engine/serialisation/context.h"

#include "engine/memory/pool_mem.h"
#include "varave/gp/stream.h"

#include <benchmark/benchmark.h>

namespace {

void fillChain(BEffectSlotArray& chain)
{
    const int32_t types[] = {BParFX::kFilter, BParFX::kDelay,  BParFX::kConvolution, BParFX::kSurroundPanner,
                             BParFX::kCompressor, BParFX::kReverb, BParFX::kChorus, BParFX::kGainer};
    for (int i = 0; i < 8; ++i)
        chain.resetSlot(i)->type = types[i];
    chain.slot(0)->filter.type = 88;
    chain.slot(3)->surroundPanner.speakers.count = 6;
    chain.slot(3)->surroundPanner.sources.count = 2;
}

void BM_EffectChainRoundTrip(benchmark::State& state)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    pool.reserve(1024 * 1024);
    BEffectSlotArray source(&pool);
    BEffectSlotArray target(&pool);
    fillChain(source);
    QV::GP::MemoryStream stream;
    stream.memoryStorage().open(QV::GP::kModeReadWrite, 64 * 1024, 2.0f);
    int64_t bytes = 0;
    for (auto _ : state) {
        stream.storage()->seek(int64_t(0), QV::GP::kSeekStart);
        SER::WriteContext write(nullptr, BPath(), 0, 0, 0);
        source.write(stream, write);
        bytes = stream.storage()->position();
        stream.storage()->seek(int64_t(0), QV::GP::kSeekStart);
        SER::ReadContext read(nullptr, BPath(), 0, 0, 0);
        read.table3 = write.table3;
        read.extraValues = write.extraValues;
        target.read(stream, 18, read);
        benchmark::DoNotOptimize(target.slot(7));
    }
    state.SetItemsProcessed(state.iterations() * 8);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_EffectChainRoundTrip);

void BM_EffectBlockDefaults(benchmark::State& state)
{
    BParFX block;
    for (auto _ : state) {
        block.setDefaults();
        benchmark::DoNotOptimize(block.filter.cutoff);
    }
}
BENCHMARK(BM_EffectBlockDefaults);

} // namespace
