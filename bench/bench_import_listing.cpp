// The import browser's folder listing: SubDirs of a folder of 10,000 entries
// (source files of mixed kinds, samples it leaves out, sub-folders), each
// typed by extension and content, measured and sized. Items are the
// folder's entries, so the rate is entries examined per second.

#include "sampleimport/support/code_page.h"
#include "sampleimport/support/source_listing.h"

#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using bench::workFolder;

constexpr int kEntries = 10'000;

// Every tenth entry a sub-folder; the files are banks, programs and
// instruments the listing keeps, and samples and unknown files it drops.
fs::path sourceFolder()
{
    const fs::path folder = workFolder() / "Library";
    fs::create_directories(folder);
    const std::string zeros(64, '\0');
    const std::vector<std::pair<std::string, std::string>> kinds = {
        { ".sf2", "RIFF" + zeros.substr(0, 4) + "sfbk" + zeros },
        { ".gig", "RIFF" + zeros.substr(0, 4) + "DLS " + zeros },
        { ".exs", zeros },
        { ".akp", "RIFF" + zeros },
        { ".pcg", "KORGP" + zeros },
        { ".wav", "RIFF" + zeros.substr(0, 4) + "WAVEfmt " + zeros },
        { ".aif", "FORM" + zeros.substr(0, 4) + "AIFFCOMM" + zeros },
        { ".krz", zeros },
        { ".xyz", zeros },
    };
    for (int i = 0; i < kEntries; ++i) {
        const fs::path path = folder / ("e" + std::to_string(i));
        if (i % 10 == 9) {
            fs::create_directories(path);
            continue;
        }
        const auto& [extension, content] = kinds[static_cast<std::size_t>(i) % kinds.size()];
        std::ofstream(path.string() + extension, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    return folder;
}

void BM_SubDirsFolder(benchmark::State& state)
{
    const std::u16string folder = morvex::Utf8ToWide(sourceFolder().string());
    morvex::CSamplerObject request;
    morvex::InitSamplerObject(request);
    request.path = morvex::DupWStr(folder);
    request.typeCode = morvex::kFolderType;
    std::size_t listed = 0;
    for (auto _ : state) {
        const morvex::SamplerObjectList list = morvex::SubDirs(request, nullptr, nullptr, nullptr);
        if (list.empty())
            state.SkipWithError("the folder listed nothing");
        listed = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    morvex::ClearSamplerObject(request);
    state.counters["listed"] = static_cast<double>(listed);
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}
BENCHMARK(BM_SubDirsFolder)->Unit(benchmark::kMillisecond);

} // namespace
