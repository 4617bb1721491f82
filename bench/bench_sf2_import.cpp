// SoundFont 2 import on Debian's FluidR3_GM bank (141 MB, 189 presets, 1,418
// samples): the whole-bank conversion into instrument and sample files, the
// sample extraction alone (bytes are the bank's sample bytes written), and
// the layer mapping and cutting of every preset zone (items are preset
// zones, the counter the rectangles cut).

#include "sampleimport/formats/sf2/sf2_converter.h"
#include "sampleimport/formats/sf2/sf2_samples.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/support/code_page.h"

#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace abi = super_private_interface_to_sample_import_lib;
namespace fs = std::filesystem;

const fs::path kBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct Slots {
    abi::CProgressInfo slot {};
    abi::CProgressInfo* slots = &slot;
    morvex::CProgressContext context;
    Slots()
    {
        slot.text = static_cast<char16_t*>(std::calloc(512, sizeof(char16_t)));
        slot.active = 1;
        context.slotCount = 1;
        context.textCapacity = 512;
    }
    ~Slots() { std::free(slot.text); }
};

fs::path freshFolder(const char* name)
{
    const fs::path folder = bench::workFolder() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void BM_Sf2WholeBankConversion(benchmark::State& state)
{
    if (!fs::exists(kBank)) {
        state.SkipWithError("FluidR3_GM.sf2 is not installed");
        return;
    }
    Slots progress;
    std::size_t written = 0;
    for (auto _ : state) {
        const fs::path out = freshFolder("convert");
        std::u16string source = morvex::Utf8ToWide(kBank.string());
        int32_t location = 0;
        int32_t target = 271;
        uint8_t session = 1;
        abi::CImportOptions options {};
        morvex::SamplerObjectList results;
        if (morvex::SoundFontToEXS(nullptr, source, location, morvex::Utf8ToWide((out / "i").string()),
                                   morvex::Utf8ToWide((out / "s").string()), target, nullptr, progress.context,
                                   progress.slots, &options, results, session) != 2)
            state.SkipWithError("the conversion failed");
        written = results.size();
    }
    state.counters["results"] = double(written);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(kBank)));
}
BENCHMARK(BM_Sf2WholeBankConversion)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_Sf2Extraction(benchmark::State& state)
{
    if (!fs::exists(kBank)) {
        state.SkipWithError("FluidR3_GM.sf2 is not installed");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        const fs::path out = freshFolder("extract");
        morvex::ByteArray image;
        morvex::CWaveMap waveMap;
        morvex::SamplerObjectList results;
        if (morvex::SoundFontToWAV(morvex::Utf8ToWide(kBank.string()), image, morvex::Utf8ToWide(out.string()), {},
                                   waveMap, 198, u"FluidR3_GM", {}, results) != 2)
            state.SkipWithError("the extraction failed");
        bytes = 0;
        for (const morvex::SamplerObjectPtr& record : results)
            bytes += record->size;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_Sf2Extraction)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_Sf2CutsPerBag(benchmark::State& state)
{
    morvex::ByteArray image;
    int32_t data = 0;
    int32_t pdta = 0;
    if (!morvex::LoadFileSoundFont(morvex::Utf8ToWide(kBank.string()), image, data, pdta)) {
        state.SkipWithError("FluidR3_GM.sf2 cannot be read");
        return;
    }
    const morvex::SoundFontBank bank(image);
    morvex::SoundFontZoneTable table;
    morvex::SoundFontZoneTable work;
    int64_t bags = 0;
    int64_t cuts = 0;
    for (auto _ : state) {
        for (int32_t h = 0; h < bank.presetCount(); ++h) {
            int32_t first = 0;
            int32_t end = 0;
            bank.presetBags(h, first, end);
            for (int32_t z = first; z < end; ++z) {
                const morvex::SoundFontZoneSpan span = bank.presetZone(z);
                morvex::SoundFontZoneLimits limits;
                for (int64_t p = span.position; p < span.position + span.bytes; p += 4)
                    if (bank.generatorOperator(p) == morvex::kGenInstrument)
                        limits.instrumentGenerator = p;
                if (limits.instrumentGenerator == 0)
                    continue;
                table.Reset();
                morvex::MapSoundFontInstrument(bank, table, limits, int32_t(span.position), span.bytes);
                work.CopyFrom(table);
                morvex::CutSoundFontTable(work, [&](const morvex::SoundFontCut&) {
                    ++cuts;
                    return true;
                });
                ++bags;
            }
        }
    }
    state.counters["cuts_per_bag"] = bags ? double(cuts) / double(bags) : 0.0;
    state.SetItemsProcessed(bags);
}
BENCHMARK(BM_Sf2CutsPerBag)->Unit(benchmark::kMillisecond);

} // namespace
