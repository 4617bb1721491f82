// Folder scans parse one FileName per entry and detect its type by extension.
#include "varave/gp/file_name.h"
#include "varave/gp/file_type.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_ParseWindowsPath(benchmark::State& state)
{
    // The doubled backslashes are C++ escapes, so the parser sees single ones after a drive
    // letter. The string is built before the loop, so its cost stays untimed.
    const std::string text = "D:\\Libraries\\Strings Ensemble\\Samples\\Violins\\vln_sus_C4_mf.wav";
    for (auto _ : state) {
        QV::GP::FileName name(text);
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_ParseWindowsPath);

void BM_ParsePosixPath(benchmark::State& state)
{
    const std::string text = "/home/user/Libraries/Strings Ensemble/Samples/Violins/vln_sus_C4_mf.wav";
    for (auto _ : state) {
        QV::GP::FileName name(text);
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_ParsePosixPath);

void BM_DetectFileType(benchmark::State& state)
{
    // Registration runs before the timed loop, so only the lookup is measured.
    QV::GP::registerPredefinedFileTypes();
    const QV::GP::FileName source("/home/user/Samples/kick.WAV");
    for (auto _ : state) {
        // A fresh copy keeps whatever detection leaves in the object from reaching the next
        // iteration; the copy itself is timed.
        QV::GP::FileName name(source);
        benchmark::DoNotOptimize(name.detectFileType());
    }
}
BENCHMARK(BM_DetectFileType);

} // namespace
