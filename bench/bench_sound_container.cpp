// The sound container's hot paths: FastLZ packing and unpacking at both
// levels, and writing and reading a repository that holds a 10 MB packed
// subtree.

#include "fastlz/fastlz.h"
#include "sound/qvsound/container_items.h"
#include "sound/qvsound/item_factory.h"
#include "sound/qvsound/repository.h"
#include "sound/qvsound/subtree_item.h"

#include "varave/gp/stream.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace QV::SOUND;

// Text-like bytes: words from a small vocabulary, as patch data compresses.
std::vector<uint8_t> wordsInput(std::size_t size)
{
    static const char* words[]
        = { "zone ", "group ", "velocity ", "loop ", "release ", "sample ", "\x01\x00\x00\x00", "\x7F\x80" };
    std::vector<uint8_t> out;
    out.reserve(size);
    std::mt19937 rng(7);
    while (out.size() < size) {
        for (const char* w = words[rng() % 8]; *w && out.size() < size; ++w)
            out.push_back(uint8_t(*w));
        out.push_back(uint8_t(rng()));
    }
    out.resize(size);
    return out;
}

void BM_FastLZCompress(benchmark::State& state)
{
    const int level = int(state.range(0));
    const std::vector<uint8_t> input = wordsInput(1 << 20);
    std::vector<uint8_t> out(QV::FastLZ::maxCompressedSize(input.size()));
    std::size_t packed = 0;
    for (auto _ : state) {
        packed = QV::FastLZ::compress(level, input.data(), input.size(), out.data(), out.size());
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
    state.counters["ratio"] = double(input.size()) / double(packed);
}
BENCHMARK(BM_FastLZCompress)->Arg(1)->Arg(2);

void BM_FastLZDecompress(benchmark::State& state)
{
    const int level = int(state.range(0));
    const std::vector<uint8_t> input = wordsInput(1 << 20);
    std::vector<uint8_t> packed(QV::FastLZ::maxCompressedSize(input.size()));
    packed.resize(QV::FastLZ::compress(level, input.data(), input.size(), packed.data(), packed.size()));
    std::vector<uint8_t> out(input.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QV::FastLZ::decompress(packed.data(), packed.size(), out.data(), out.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}
BENCHMARK(BM_FastLZDecompress)->Arg(1)->Arg(2);

// A repository whose root holds one packed subtree of about 10 MB: banks
// with 5,000-character names.
struct PackedRepository {
    PackedRepository()
    {
        setItemFactory(defaultItemFactory());
        repository = std::make_unique<Repository>();
        auto* subtree = static_cast<SubtreeItem*>(repository->root()->addChild(kTypeSubtreeItem, kTagQVSD));
        std::mt19937 rng(3);
        for (int i = 0; i < 1000; ++i) {
            std::string name;
            for (int c = 0; c < 5000; ++c)
                name += char('a' + rng() % 16);
            static_cast<Bank*>(subtree->addChild(kTypeBank, kTagQVSD))->setName(name);
        }
        subtree->hideChildren();
    }
    std::unique_ptr<Repository> repository;
    static constexpr int64_t kHiddenBytes = 1000 * (12 + 208 + 10000);
};

std::string writeToMemory(Repository& repository)
{
    QV::GP::MemoryStream out;
    out.memoryStorage().open(QV::GP::kModeReadWrite, 1 << 20, 1.0f);
    if (!repository.write(out).isOk())
        return {};
    return std::string(reinterpret_cast<const char*>(out.memoryStorage().data()),
        std::size_t(out.memoryStorage().position()));
}

void BM_WriteRepositoryWith10MBPackedSubtree(benchmark::State& state)
{
    PackedRepository tree;
    std::size_t size = 0;
    for (auto _ : state) {
        size = writeToMemory(*tree.repository).size();
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * PackedRepository::kHiddenBytes);
    state.counters["stored_bytes"] = double(size);
}
BENCHMARK(BM_WriteRepositoryWith10MBPackedSubtree)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_ReadRepositoryWith10MBPackedSubtree(benchmark::State& state)
{
    PackedRepository tree;
    std::string bytes = writeToMemory(*tree.repository);
    for (auto _ : state) {
        Repository repository;
        QV::GP::MemoryStream in;
        in.memoryStorage().openExternal(QV::GP::kModeRead, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(repository.read(in).code());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * PackedRepository::kHiddenBytes);
}
BENCHMARK(BM_ReadRepositoryWith10MBPackedSubtree)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace
