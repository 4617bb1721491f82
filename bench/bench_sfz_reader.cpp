// The SFZ reader over a generated instrument of about 20 MB: reading the
// file into header blocks, and the listing of its samples (which also merges
// every region's scope and resolves its sample path).

#include "sampleimport/formats/sfz/sfz_listing.h"
#include "sampleimport/formats/sfz/sfz_tokenizer.h"
#include "sampleimport/support/sampler_objects.h"

#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

// An instrument as users write them: comments, defines, groups with shared
// opcodes, and regions of a dozen opcodes each with note names and sample
// paths holding spaces.
const std::filesystem::path& instrument()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path file = bench::workFolder() / "big.sfz";
        std::string text = "// generated\n#define $VEL 100\n<control> default_path=Samples/\n";
        static const char* const kNotes[] = { "c", "c#", "d", "eb", "e", "f", "f#", "g", "ab", "a", "bb", "b" };
        for (int n = 0; text.size() < 20'000'000; ++n) {
            if (n % 16 == 0)
                text += "<group> amp_veltrack=$VEL ampeg_release=0.4 /* layer " + std::to_string(n / 16) + " */\n";
            const std::string note = std::string(kNotes[n % 12]) + std::to_string(1 + n % 7);
            text += "<region> sample=Grand Piano/" + note + " v" + std::to_string(n % 8) +
                    " rr" + std::to_string(n) + ".wav lokey=" + note + " hikey=" + note +
                    " pitch_keycenter=" + note + "\n  lovel=" + std::to_string(n % 127) +
                    " hivel=127 tune=-3 volume=-6.5 pan=0 offset=0 loop_mode=no_loop // note\n";
        }
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }();
    return path;
}

void BM_ReadSFZFile(benchmark::State& state)
{
    const std::u16string path = instrument().u16string();
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(instrument()));
    for (auto _ : state) {
        morvex::SFZHeaderList blocks;
        benchmark::DoNotOptimize(morvex::ReadSFZFile(path, blocks));
        state.counters["blocks"] = static_cast<double>(blocks.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ReadSFZFile)->Unit(benchmark::kMillisecond);

void BM_SubDirsSFZ(benchmark::State& state)
{
    const std::u16string path = instrument().u16string();
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(instrument()));
    morvex::CSamplerObject request;
    morvex::InitSamplerObject(request);
    morvex::SetItemNameAndPath(request, u"big.sfz", path);
    request.typeCode = 345;
    const uint8_t stop = 0;
    for (auto _ : state) {
        const morvex::SamplerObjectList list = morvex::SubDirs_SFZ(request, &stop);
        state.counters["samples"] = static_cast<double>(list.size());
    }
    morvex::ClearSamplerObject(request);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_SubDirsSFZ)->Unit(benchmark::kMillisecond);

} // namespace
