// The main window's tick: the form manager delivers the edit context's
// queued change notices to the subscribed panels. One tick with 500 panels
// subscribed on the panels' channel and 64 notices waiting (64 instrument
// addresses), as after a rack change of a full rack. And the control-to-
// parameter lookups that panels make as they attach and refresh controls.
#include "app/control_parameter_table.h"
#include "app/form_manager.h"
#include "app/module.h"

#include "ui/toolkit/toolkit.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

class CountingPanel : public Module {
public:
    void onChange(const ChangeRecord& record, int32_t) override { seen += record.id; }
    int64_t seen = 0;
};

void BM_TickDelivers64NoticesTo500Panels(benchmark::State& state)
{
    QV::QGL::initToolkit(QV::QGL::kInterfaceVersion, QV::QGL::kBuildWord);
    {
        ZantrelFormManager manager({}, makeStandInPanels);
        std::vector<std::unique_ptr<CountingPanel>> panels;
        for (int32_t i = 0; i < 500; ++i) {
            panels.push_back(std::make_unique<CountingPanel>());
            EditLock lock(manager.editContext());
            panels.back()->buildForm();
            panels.back()->subscribeUpdates(4);
        }
        for (auto _ : state) {
            state.PauseTiming();
            for (int32_t slot = 0; slot < 64; ++slot)
                manager.editContext().queueChange({slot * 128, 0}, nullptr);
            state.ResumeTiming();
            manager.tick(40);
        }
        int64_t seen = 0;
        for (const auto& panel : panels)
            seen += panel->seen;
        benchmark::DoNotOptimize(seen);
        state.counters["deliveries/tick"] = 64.0 * 500.0;
        panels.clear();
    }
    QV::QGL::exitToolkit();
}
BENCHMARK(BM_TickDelivers64NoticesTo500Panels)->Unit(benchmark::kMicrosecond);

// The control-to-parameter table: 10,000 lookups of pairs spread over the
// table's rows, as panels attach their controls and refresh them.
void BM_ControlParameterLookups(benchmark::State& state)
{
    buildControlParameterIndex();
    const auto rows = controlParameterRows();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t i = 0; i < 10000; ++i) {
            const ControlParameterRow& row = rows[std::size_t(i) % rows.size()];
            int32_t tag = 0;
            int32_t secondary = 0;
            lookupControlParameter(row.formId, row.controlId, tag, secondary);
            sum += tag + secondary;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["lookups"] = benchmark::Counter(10000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    clearPresetFolderTable();
}
BENCHMARK(BM_ControlParameterLookups)->Unit(benchmark::kMicrosecond);

// The same for pairs without a row that are not skipped at once: each walks
// the whole table, the worst case of a lookup.
void BM_ControlParameterLookupsWithoutRow(benchmark::State& state)
{
    buildControlParameterIndex();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t i = 0; i < 10000; ++i) {
            int32_t tag = 0;
            int32_t secondary = 0;
            lookupControlParameter(105, 1000 + (i & 255), tag, secondary);
            sum += tag;
        }
        benchmark::DoNotOptimize(sum);
    }
    clearPresetFolderTable();
}
BENCHMARK(BM_ControlParameterLookupsWithoutRow)->Unit(benchmark::kMicrosecond);

} // namespace
