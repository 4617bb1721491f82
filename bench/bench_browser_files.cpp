// The files tab's list of one folder of 5,000 files: 4,000 WAVs (each
// opened for its slice chunk), 500 AIFFs (each opened for its transient
// chunk) and 500 instruments, listed with their kinds, sizes and dates into
// the file list, as a click on the folder in the tree does. The list is not
// drawn: the figure is the folder scan, the kind checks and the rows.
#include "bench_work_folder.h"

#include "ui/browser/browser_view_files.h"

#include "ui/controls/file_list.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr int kWavs = 4000;
constexpr int kAiffs = 500;
constexpr int kInstruments = 500;

std::string wavBytes()
{
    std::string b = "RIFF";
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b += char((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](uint16_t v) {
        b += char(v & 0xFF);
        b += char(v >> 8);
    };
    put32(36 + 2000);
    b += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(44100);
    put32(88200);
    put16(2);
    put16(16);
    b += "data";
    put32(2000);
    b += std::string(2000, '\0');
    return b;
}

std::string aiffBytes()
{
    std::string b = "FORM";
    b += std::string("\0\0\0\x2e", 4);
    b += "AIFFCOMM";
    b += std::string("\0\0\0\x12", 4);
    b += std::string(18, '\0');
    b += "SSND";
    b += std::string("\0\0\0\x08", 4);
    b += std::string(8, '\0');
    return b;
}

const std::filesystem::path& folder()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path p = bench::workFolder() / "Library";
        std::filesystem::create_directories(p);
        const std::string wav = wavBytes();
        const std::string aiff = aiffBytes();
        for (int i = 0; i < kWavs; ++i)
            std::ofstream(p / ("sample " + std::to_string(i) + ".wav"), std::ios::binary) << wav;
        for (int i = 0; i < kAiffs; ++i)
            std::ofstream(p / ("sound " + std::to_string(i) + ".aif"), std::ios::binary) << aiff;
        for (int i = 0; i < kInstruments; ++i)
            std::ofstream(p / ("instrument " + std::to_string(i) + ".zqi"), std::ios::binary) << "instrument";
        return p;
    }();
    return path;
}

// The tab without a window: its own list, filled from the folder.
class FilesView : public BrowserViewFiles {
public:
    FilesView() { list_ = &list; }
    ~FilesView() override
    {
        clearList();
        list_ = nullptr;
    }
    void listOnce(const BPath& path)
    {
        clearList();
        listFolder(path);
    }
    FileList list;
};

void BM_ListFolderOf5000Files(benchmark::State& state)
{
    BPath path;
    path.setText(folder().string() + "/", BPath::kPosix);
    FilesView view;
    view.list.setColumnCount(5);
    for (auto _ : state) {
        view.listOnce(path);
        benchmark::DoNotOptimize(view.list.rowCount());
    }
    if (view.list.rowCount() != kWavs + kAiffs + kInstruments)
        state.SkipWithError("not every file was listed");
    state.SetItemsProcessed(state.iterations() * (kWavs + kAiffs + kInstruments));
    state.counters["rows"] = double(view.list.rowCount());
}
BENCHMARK(BM_ListFolderOf5000Files)->Unit(benchmark::kMillisecond);

} // namespace
