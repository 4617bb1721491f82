// Text conversions on the paths that run per file name during folder scans
// and database searches.
#include "varave/gp/string_utils.h"
#include "varave/gp/text_encoding.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// UTF-8 text with a three-byte dash and a two-byte o-umlaut, so the conversions also leave the
// ASCII range.
const std::string kName = "Grand Piano \xE2\x80\x93 Stereo Close Mics/Samples/C4 Velocity 127 R\xC3\xB6hre.wav";

void BM_ToUpperCase(benchmark::State& state)
{
    for (auto _ : state) {
        // The conversion works in place, so every pass needs a fresh copy, whose cost is measured
        // too.
        std::string text = kName;
        QV::GP::toUpperCase(text);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ToUpperCase);

void BM_FindNoCase(benchmark::State& state)
{
    // The match needs case folding beyond ASCII and lies at the very end of the name.
    for (auto _ : state)
        benchmark::DoNotOptimize(QV::GP::findNoCase(kName, "R\xC3\x96HRE.WAV"));
}
BENCHMARK(BM_FindNoCase);

void BM_WideRoundTrip(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QV::GP::toUTF8String(QV::GP::toWideString(kName)));
}
BENCHMARK(BM_WideRoundTrip);

void BM_DecodeWindows1252(benchmark::State& state)
{
    // The literal is split after \xDF because the following e would be read as another hex digit.
    const std::string bytes = "Caf\xE9 \x80 10 \x96 Stra\xDF" "e \x93quoted\x94 and more plain text";
    for (auto _ : state)
        benchmark::DoNotOptimize(QV::GP::makeStringFromEncoding(bytes.data(), bytes.size(), QV::GP::kEncodingWindows1252));
}
BENCHMARK(BM_DecodeWindows1252);

} // namespace
