// Paths on the browser's and the loaders' hot paths: parsing Windows text,
// the hash's quick rejection of unequal paths against a full comparison, and
// reading and writing the "@" stored form the preferences and patches keep.
#include "engine/paths/path.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char* const kSampleText = "C:\\Libraries\\Strings Ensemble\\Samples\\Violins\\Sustain\\vln_sus_C4_mf.wav";

BPath samplePath()
{
    BPath path;
    path.setText(kSampleText, BPath::kWindows);
    return path;
}

void BM_PathSetText(benchmark::State& state)
{
    BPath path;
    for (auto _ : state) {
        path.setText(kSampleText, BPath::kWindows);
        benchmark::DoNotOptimize(path.hash());
    }
}
BENCHMARK(BM_PathSetText);

// Paths that differ only in their last letter: the hash rejects them at once.
void BM_PathEqualsUnequal(benchmark::State& state)
{
    const BPath a = samplePath();
    BPath b;
    std::string other = kSampleText;
    other[other.size() - 5] = 'x';
    b.setText(other, BPath::kWindows);
    for (auto _ : state)
        benchmark::DoNotOptimize(a.equals(b, false));
}
BENCHMARK(BM_PathEqualsUnequal);

// Equal paths are compared element by element.
void BM_PathEqualsEqual(benchmark::State& state)
{
    const BPath a = samplePath();
    const BPath b = samplePath();
    for (auto _ : state)
        benchmark::DoNotOptimize(a.equals(b, false));
}
BENCHMARK(BM_PathEqualsEqual);

void BM_PathStoredFormRoundTrip(benchmark::State& state)
{
    const BPath path = samplePath();
    BPath back;
    for (auto _ : state) {
        const BString stored = path.toStoredString();
        back.setEncoded(stored, false);
        benchmark::DoNotOptimize(back.hash());
    }
}
BENCHMARK(BM_PathStoredFormRoundTrip);

} // namespace
