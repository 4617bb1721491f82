// Menus and dialogs translate their literals every time they are drawn: after
// the first use a translation by address must cost one map search.
#include "varave/gp/localisation.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

QV::GP::TranslationTable& table() {
    static QV::GP::TranslationTable* t = [] {
        QV::GP::Catalogue c;
        for (int i = 0; i < 2000; ++i)
            c.emplace("Menu text number " + std::to_string(i), "Menütext Nummer " + std::to_string(i));
        c.emplace("Save", "Speichern");
        return new QV::GP::TranslationTable("application", std::move(c));
    }();
    return *t;
}

void BM_TranslateByAddress(benchmark::State& state) {
    static const char text[] = "Save";
    for (auto _ : state)
        benchmark::DoNotOptimize(&table().translate(text));
}
BENCHMARK(BM_TranslateByAddress);

void BM_TranslateByContent(benchmark::State& state) {
    const std::string text = "Menu text number 1234";
    for (auto _ : state)
        benchmark::DoNotOptimize(&table().translate(text));
}
BENCHMARK(BM_TranslateByContent);

} // namespace
