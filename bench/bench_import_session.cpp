// The import library's session front door: a whole listing session through
// GetSamplerObject (settings, log, listing, the hand-over of deep copies to
// the program), and the hand-over alone. Items are records handed over.

#include "sampleimport/session/result_handover.h"
#include "sampleimport/support/code_page.h"

#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace abi = super_private_interface_to_sample_import_lib;
namespace fs = std::filesystem;

constexpr int kFiles = 1'000;

// Runs before the timed loop, so creating the files is not measured.
fs::path sessionFolder()
{
    const fs::path folder = bench::workFolder() / "Session";
    fs::create_directories(folder);
    // Each file holds 4 + 4 + 4 + 64 = 76 bytes. The zero runs are built by count because a
    // literal with embedded zeros would be cut at the first one.
    const std::string bank = "RIFF" + std::string(4, '\0') + "sfbk" + std::string(64, '\0');
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(folder / ("bank" + std::to_string(i) + ".sf2"), std::ios::binary)
            .write(bank.data(), static_cast<std::streamsize>(bank.size()));
    return folder;
}

// Overwrites rather than adds, so after several calls the caller sees the last count. `user` must
// point to an int32_t.
int32_t countRecords(abi::CSamplerObject*, int32_t count, void* user)
{
    *static_cast<int32_t*>(user) = count;
    return 0;
}

void BM_SessionFolderListing(benchmark::State& state)
{
    const fs::path folder = sessionFolder();
    // `request` and `options` take raw pointers into these strings, so both must stay alive and
    // unmodified through the loop.
    std::u16string path = morvex::Utf8ToWide(folder.string());
    std::u16string base = morvex::Utf8ToWide(bench::workFolder().string());
    abi::CImportOptions options {};
    options.logFolder = base.data();
    options.installFolder = base.data();
    abi::CSamplerObject request {};
    request.path = path.data();
    request.typeCode = 254;
    int32_t count = 0;
    for (auto _ : state) {
        if (abi::GetSamplerObject(nullptr, &request, &options, nullptr, nullptr, countRecords, &count) != 2)
            state.SkipWithError("the session listed nothing");
    }
    state.counters["records"] = count;
    // Multiplies the last session's count by the iterations, which relies on every session listing
    // the same number.
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_SessionFolderListing)->Unit(benchmark::kMillisecond);

void BM_HandOverResults(benchmark::State& state)
{
    const auto records = static_cast<int>(state.range(0));
    int32_t count = 0;
    for (auto _ : state) {
        // Building the records is left out of the timing, but `list` is destroyed at the end of
        // the body, after timing resumes, so that cost is counted.
        state.PauseTiming();
        morvex::SamplerObjectList list;
        for (int i = 0; i < records; ++i) {
            morvex::SamplerObjectPtr record = morvex::NewSamplerObject();
            // Names cycle through 26 letters, so record 27 is "Grand Piano B" again, like record
            // 1; the path is the same for all.
            morvex::SetItemNameAndPath(*record, u"Grand Piano " + std::u16string(1, char16_t(u'A' + i % 26)),
                                       u"/home/user/Library/Pianos/Grand Piano.sf2");
            record->reference = morvex::DupWStr(u"/home/user/Library/Pianos");
            list.push_back(std::move(record));
        }
        state.ResumeTiming();
        morvex::HandOverResults(list, countRecords, &count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * records);
}
BENCHMARK(BM_HandOverResults)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace
