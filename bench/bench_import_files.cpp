// The import library's file layer: a chunk walk through a file handle over a
// long chunk list (large sample banks hold tens of thousands of chunks), and
// the typing of a folder of source files by extension and content.

#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"

#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvex::ByteArray;

using bench::workFolder;

void write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

constexpr int kChunks = 100'000;

// "RIFF" .. "WAVE", then kChunks chunks of 4 (or, every third, 5 padded)
// payload bytes, the last one "last".
ByteArray chunkList()
{
    const auto payload = [](int i) { return i % 3 == 0 ? 5 : 4; };
    uint64_t size = 12;
    for (int i = 0; i < kChunks; ++i)
        size += 8 + static_cast<uint64_t>(payload(i) + (payload(i) & 1));
    ByteArray bytes;
    bytes.SetSize(size);
    bytes.CopyString(0, "RIFF");
    bytes.CopyString(8, "WAVE");
    int64_t at = 12;
    for (int i = 0; i < kChunks; ++i) {
        bytes.CopyString(static_cast<uint64_t>(at), i + 1 == kChunks ? "last" : "smpl");
        morvex::SetFourIntel(bytes, at + 4, payload(i));
        at += 8 + payload(i) + (payload(i) & 1);
    }
    return bytes;
}

void BM_FindTagHANDLE(benchmark::State& state)
{
    const fs::path path = workFolder() / "chunks.wav";
    const ByteArray bytes = chunkList();
    write(path, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const std::u16string wide = morvex::Utf8ToWide(path.string());
    const morvex::FileHandle handle = morvex::OpenFileXKWLarge(wide);
    const int64_t size = morvex::FileLen(wide);
    for (auto _ : state) {
        const int64_t found = morvex::FindTagHANDLE(handle, u"last", false, 12, size);
        if (found <= 0)
            state.SkipWithError("the last chunk was not found");
        benchmark::DoNotOptimize(found);
    }
    morvex::CloseFileHandle(handle);
    state.SetItemsProcessed(int64_t(state.iterations()) * kChunks);
}
BENCHMARK(BM_FindTagHANDLE)->Unit(benchmark::kMillisecond);

void BM_FindTagArray(benchmark::State& state)
{
    const ByteArray bytes = chunkList();
    for (auto _ : state) {
        const int64_t found = morvex::FindTag(bytes, u"last", 12);
        if (found <= 0)
            state.SkipWithError("the last chunk was not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChunks);
}
BENCHMARK(BM_FindTagArray)->Unit(benchmark::kMillisecond);

constexpr int kFiles = 10'000;

// A folder of kFiles source files of mixed kinds, each needing its content
// check: WAV, AIFF and EXS files without extension, programs, banks, text
// lists and unknown files.
std::vector<std::u16string> sourceFiles()
{
    const fs::path folder = workFolder() / "sources";
    fs::create_directories(folder);
    const std::string zeros(64, '\0');
    const std::vector<std::pair<std::string, std::string>> kinds = {
        { "", "RIFF" + zeros.substr(0, 4) + "WAVEfmt " + zeros },
        { "", "FORM" + zeros.substr(0, 4) + "AIFFCOMM" + zeros },
        { "", std::string("\1\1\0\0(\0\0\0", 8) + zeros },
        { ".ins", "FORM" + zeros.substr(0, 4) + "SCin" + zeros },
        { ".pcg", "KORGP" + zeros },
        { ".bnk", std::string(24, 'x') + "O1Fine" + zeros },
        { ".ksc", "#list\r\nPiano.kmp\r\n" },
        { ".akp", "RIFF" + zeros },
        { ".krz", zeros },
        { ".xyz", zeros },
    };
    std::vector<std::u16string> paths;
    for (int i = 0; i < kFiles; ++i) {
        const auto& [extension, content] = kinds[static_cast<std::size_t>(i) % kinds.size()];
        const fs::path path = folder / ("f" + std::to_string(i) + extension);
        write(path, content);
        paths.push_back(morvex::Utf8ToWide(path.string()));
    }
    return paths;
}

void BM_GetFileTypeCode(benchmark::State& state)
{
    const std::vector<std::u16string> paths = sourceFiles();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const std::u16string& path : paths)
            sum += morvex::GetFileTypeCode(path);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}
BENCHMARK(BM_GetFileTypeCode)->Unit(benchmark::kMillisecond);

} // namespace
