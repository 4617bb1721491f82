// The sound container's hot paths: FastLZ packing and unpacking at both
// levels, writing and reading a repository that holds a 10 MB packed
// subtree, the content database's metadata read of a patch file, and
// sound-info bodies.

#include "fastlz/fastlz.h"
#include "sound/qvsound/chunk_items.h"
#include "sound/qvsound/container_items.h"
#include "sound/qvsound/handles.h"
#include "sound/qvsound/item_factory.h"
#include "sound/qvsound/preset.h"
#include "sound/qvsound/repository.h"
#include "sound/qvsound/sound_info_item.h"
#include "sound/qvsound/sound_info_record.h"
#include "sound/qvsound/subtree_item.h"

#include "varave/gp/file_type.h"
#include "varave/gp/stream.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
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

// The metadata of a typical instrument patch.
QV::SOUND::SoundInfoData typicalSoundInfo()
{
    SoundInfoData info;
    info.name = "Felt Upright Close";
    info.author = "Sound Design";
    info.vendor = "Zantrel";
    info.comment = "Close-miked upright with felt, three velocity layers, round robins";
    info.setBankPath({ "Zantrel", "Pianos", "Upright" });
    info.setDeviceTypeFlags(kDeviceInstrument);
    info.categories["Piano/Keys"]["Upright Piano"];
    info.categories["Soundscapes"]["Peaceful"].insert("Intimate");
    info.modes = { "Sample-based", "Dry", "Long Release" };
    info.properties = { { "mic", "close" }, { "felt", "on" }, { "layers", "3" } };
    info.soundType = kSoundTypeInstrument;
    info.tempo = 92.5f;
    info.tempoTenths = 925;
    return info;
}

// A patch file as the program saves one: root, AppSpecific, a preset whose
// 1 MB patch is packed, and its sound info.
struct PatchFile {
    PatchFile()
    {
        setItemFactory(defaultItemFactory());
        QV::GP::registerPredefinedFileTypes();
        char pattern[] = "/tmp/bench_sound_container.XXXXXX";
        if (!mkdtemp(pattern))
            return;
        folder = pattern;
        name = QV::GP::FileName(folder + "/patch.zqi");
        Repository repository;
        auto* preset = static_cast<Preset*>(
            repository.root()->addChild(kTypeAppSpecific, kTagQVSD)->addChild(kTypePreset, kTagQVSD));
        preset->setDataPacked(true);
        preset->setSoundInfo(typicalSoundInfo());
        const std::vector<uint8_t> patch = wordsInput(1 << 20);
        preset->presetChunk()->openWriteStream(false).storage()->write(patch.data(), patch.size());
        preset->presetChunk()->endWriteStream();
        written = repository.write(name).isOk();
    }
    ~PatchFile()
    {
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    std::string folder;
    QV::GP::FileName name;
    bool written = false;
};

void BM_MetadataReadOfA1MBPatchFile(benchmark::State& state)
{
    PatchFile file;
    if (!file.written) {
        state.SkipWithError("the patch file could not be written");
        return;
    }
    for (auto _ : state) {
        Repository repository;
        ReadContext context;
        context.setFilter(kTypeAppSpecific, kTagQVSD, ReadContext::kReadOnly);
        repository.read(file.name, context);
        const ItemIterator<SoundH<SoundInfoItem>> found(repository.rootHandle());
        const bool loaded
            = repository.loadDeferred(found.current(), file.name, *context.deferredItems(), 0xFFFFFFFF);
        benchmark::DoNotOptimize(loaded);
        if (!loaded || found.current().kind()->record.name.empty()) {
            state.SkipWithError("the sound info did not load");
            break;
        }
    }
    state.counters["files"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MetadataReadOfA1MBPatchFile)->Unit(benchmark::kMicrosecond);

void BM_WriteSoundInfoBody(benchmark::State& state)
{
    SoundInfoData info = typicalSoundInfo();
    QV::GP::MemoryStream out;
    out.memoryStorage().open(QV::GP::kModeReadWrite, 4096, 1.0f);
    for (auto _ : state) {
        out.memoryStorage().seek(int64_t(0), QV::GP::kSeekStart);
        benchmark::DoNotOptimize(writeSoundInfoData(info, out).code());
    }
    state.counters["bodies"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = double(out.memoryStorage().position());
}
BENCHMARK(BM_WriteSoundInfoBody);

void BM_ReadSoundInfoBody(benchmark::State& state)
{
    SoundInfoData info = typicalSoundInfo();
    QV::GP::MemoryStream out;
    out.memoryStorage().open(QV::GP::kModeReadWrite, 4096, 1.0f);
    writeSoundInfoData(info, out);
    const auto size = uint64_t(out.memoryStorage().position());
    SoundInfoData read;
    for (auto _ : state) {
        QV::GP::MemoryStream in;
        in.memoryStorage().openExternal(
            QV::GP::kModeRead, const_cast<uint8_t*>(out.memoryStorage().data()), size);
        ReadContext context;
        context.recordEnd = size;
        benchmark::DoNotOptimize(readSoundInfoData(read, in, context).code());
    }
    state.counters["bodies"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadSoundInfoBody);

} // namespace
