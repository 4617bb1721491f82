// The main window's tick: the form manager delivers the edit context's
// queued change notices to the subscribed panels. One tick with 500 panels
// subscribed on the panels' channel and 64 notices waiting (64 instrument
// addresses), as after a rack change of a full rack.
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

} // namespace
