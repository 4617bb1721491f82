// The "Expert" tab's zones page for an instrument of 2,000 zones in one
// group, open for editing: one rebuild of the list from an empty list (every
// row written, as when the tab first shows the instrument), and one rebuild
// with nothing changed (what the tab's refresh every fifth timer tick costs
// while the user watches). The list is not drawn.
#include "bench_engine.h"
#include "bench_program_forms.h"

#include "ui/browser/browser_view_monitor.h"

#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int32_t kZones = 2000;

// The zones page hosted in the forms' form, its list on the engine.
MonitorListBase* zonesList(bench::ProgramForms& forms, BEngine& engine)
{
    if (!forms.started())
        return nullptr;
    EditLock lock(forms.context());
    std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(MonitorListSFCZones::kClassName);
    auto* host = dynamic_cast<MonitorListSubFormCtrl*>(made.get());
    if (!host)
        return nullptr;
    host->setFormClassName(MonitorListFormZones::kClassName);
    host->setFormId(MonitorListForm::kFormId);
    host->setRect({0, 0, 320, 400});
    forms.form()->addControl(std::move(made));
    MonitorListBase* list = host->list();
    if (list)
        list->setEngine(&engine);
    return list;
}

BEngine& engineWithZones()
{
    BEngine& engine = bench::sharedEngine(1);
    if (!engine.rack().program(0)) {
        BProgram* program = engine.rack().createInstrument(0);
        if (program) {
            program->name.setText("Two Thousand Zones");
            if (program->groupCount() == 0)
                program->addGroup(-1, nullptr, false);
            for (int32_t z = 0; z < kZones; ++z)
                if (BZone* zone = program->zone(program->addZone(0, nullptr)))
                    zone->rootKey = int16_t(z % 128);
            program->editor.activeGroupIdx = 0;
        }
        engine.rack().setCurrentInstrument(0);
    }
    return engine;
}

void BM_ZonesListRebuildOf2000Zones(benchmark::State& state)
{
    BEngine& engine = engineWithZones();
    bench::ProgramForms forms(engine, 320, 400);
    MonitorListBase* list = zonesList(forms, engine);
    if (!list) {
        state.SkipWithError("the zones page was not built");
        return;
    }
    const bool full = state.range(0) != 0;
    list->rebuild();
    for (auto _ : state) {
        if (full) {
            state.PauseTiming();
            list->clearRows();
            state.ResumeTiming();
        }
        list->rebuild();
        benchmark::DoNotOptimize(list->rowCount());
    }
    if (list->rowCount() != kZones)
        state.SkipWithError("not every zone was listed");
    state.SetItemsProcessed(state.iterations() * kZones);
    state.SetLabel(full ? "from an empty list" : "nothing changed");
    forms.close();
}
BENCHMARK(BM_ZonesListRebuildOf2000Zones)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
