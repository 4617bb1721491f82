// Packed patch data: opening a 20 MB patch held in memory (header checks,
// CRC-32 of the stored bytes, FastLZ unpack into the memory stream) and
// writing one (compress, CRC, header). The container form: opening a 20 MB
// container patch file (load of the item tree with its packed subtree,
// header checks, CRC-32 of the chunk). Throughput in bytes of chunk stream.

#include "engine/files/file_mem.h"
#include "engine/files/patch_header.h"
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/patch_data_writers.h"
#include "engine/patchio/sound_items.h"

#include "sound/qvsound/chunk_items.h"
#include "varave/gp/file_type.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kStreamSize = 20u * 1024u * 1024u;

// Chunk-stream-like bytes: short repeated records with changing values.
std::vector<uint8_t> makeStream()
{
    std::vector<uint8_t> bytes(kStreamSize);
    uint32_t state = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0)
            state = state * 1664525u + 1013904223u;
        bytes[i] = i % 16 < 8 ? uint8_t(i % 16) : uint8_t(state >> (8 * (i % 4)));
    }
    return bytes;
}

// One packed patch of the stream written into out; false (and the benchmark
// stopped with an error) when the writer failed.
bool pack(benchmark::State& state, const std::vector<uint8_t>& stream, BFileMem& out)
{
    BPatchHeader header;
    header.init();
    out.setBuffer(nullptr, 0, true);
    if (SER::writeCompressedPatchData(out, header, stream.data(), uint32_t(stream.size())))
        return true;
    state.SkipWithError("write failed");
    return false;
}

void BM_OpenPackedPatch(benchmark::State& state)
{
    const std::vector<uint8_t> stream = makeStream();
    BFileMem out;
    if (!pack(state, stream, out))
        return;
    BFileMem in;
    in.setBuffer(out.data(), out.length(), false);
    for (auto _ : state) {
        in.seekTo(0);
        SER::Z42BinPatchData data(nullptr, in);
        if (!data.isValid()) {
            state.SkipWithError("open failed");
            return;
        }
        benchmark::DoNotOptimize(data.stream().byteOrder());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_OpenPackedPatch)->Unit(benchmark::kMillisecond);

void BM_WritePackedPatch(benchmark::State& state)
{
    const std::vector<uint8_t> stream = makeStream();
    for (auto _ : state) {
        BFileMem out;
        if (!pack(state, stream, out))
            return;
        benchmark::DoNotOptimize(out.length());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_WritePackedPatch)->Unit(benchmark::kMillisecond);

// A container patch of the stream written to path, its header sealed as the
// container writer seals it.
bool writeContainerPatch(const std::vector<uint8_t>& stream, const std::string& path)
{
    BQVSRepository repository;
    auto* patch = dynamic_cast<BQVSoundPreset*>(repository.root()->addChild(kTypeSoundPreset, kTagQVZ4));
    if (!patch || !patch->soundHeader() || !patch->presetChunk())
        return false;
    patch->setDataPacked(true);
    BPatchHeader header;
    header.init();
    header.setU32(PatchHeaderField::kMinimumReader, kPatchMinimumReaderVersion);
    header.setU32(PatchHeaderField::kBodyCrc, patchBodyCrc(stream.data(), stream.size()));
    header.updateDigest();
    std::memcpy(patch->soundHeader()->header.data(), header.bytes.data(), BPatchHeader::kSize);
    patch->presetChunk()->openWriteStream(false).storage()->write(stream.data(), stream.size());
    patch->presetChunk()->endWriteStream();
    return repository.write(QV::GP::FileName(path)).isOk();
}

void BM_OpenContainerPatch(benchmark::State& state)
{
    QV::GP::registerPredefinedFileTypes();
    QV::SOUND::setItemFactory(qvsItemFactory());
    const std::vector<uint8_t> stream = makeStream();
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("bench-container-" + std::to_string(getpid()) + ".zqi");
    if (!writeContainerPatch(stream, file.string())) {
        state.SkipWithError("write failed");
        return;
    }
    BPath path;
    path.setText(file.string().c_str(), BPath::kPosix);
    for (auto _ : state) {
        SER::Z43BinPatchData data(nullptr, path);
        if (!data.isValid()) {
            state.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(data.stream().byteOrder());
    }
    std::filesystem::remove(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_OpenContainerPatch)->Unit(benchmark::kMillisecond);

} // namespace
