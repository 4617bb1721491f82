// The import library's sample locator: a 200 MB 24-bit stereo AIFF that an
// instrument refers to, found where the reference says and converted into a
// 32-bit WAV in the destination folder (bytes per second of the source
// file).

#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"

#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

constexpr uint64_t kSourceBytes = 200ull << 20;

// The AIFF written once per program by the library's own writer.
const std::u16string& sourceAiff()
{
    static const std::u16string path = [] {
        const std::u16string file = morvex::Utf8ToWide((bench::workFolder() / "source.aif").string());
        morvex::ByteArray data;
        data.Allocate(kSourceBytes / 6 * 6);
        for (uint64_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>(i * 29 + (i >> 11));
        morvex::CWAVFileInfo info;
        info.channels = 2;
        info.sampleRate = 48000;
        info.bitsPerSample = 24;
        info.dataBytes = static_cast<int32_t>(data.size());
        morvex::ByteArray header;
        morvex::ByteArray trailer;
        morvex::WriteSampleHeader(header, trailer, 2, info, morvex::kSampleTypeAiff, 0);
        if (morvex::WriteSampleFile(file, header, data, trailer, morvex::kSampleTypeAiff) != 2)
            return std::u16string();
        return file;
    }();
    return path;
}

void BM_LocateAndConvert24BitAiff200MB(benchmark::State& state)
{
    const std::u16string& source = sourceAiff();
    if (source.empty()) {
        state.SkipWithError("the source AIFF could not be written");
        return;
    }
    const std::u16string folder = morvex::Utf8ToWide(bench::workFolder().string());
    const std::u16string out = morvex::Utf8ToWide((bench::workFolder() / "out").string());
    std::filesystem::create_directories(bench::workFolder() / "out");
    const int64_t size = morvex::FileLen(source);
    for (auto _ : state) {
        std::u16string reference = source;
        std::u16string result;
        morvex::StringVector searchFolders;
        // ".akp" instruments convert their samples into the sample folder.
        const int32_t answer = morvex::LocateAndConvertSample(nullptr, reference, result, u"Converted", 1, out,
                                                              folder + u"/", folder + u"/Program.akp", 232, 271,
                                                              nullptr, searchFolders, morvex::kSampleTypeWav);
        if (answer != 2) {
            state.SkipWithError("the conversion failed");
            break;
        }
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_LocateAndConvert24BitAiff200MB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
