// The rack's header panels: a full rack of 64 instruments, each with its
// header built from the program's form resources (148 small, 134 large)
// and bound to an edit context on one engine. Measured: the refresh of the
// 64 small headers (what a whole-rack notice costs), and one timer tick of
// the 64 large headers (meters, voices, memory, lamps).
#include "bench_engine.h"
#include "bench_program_forms.h"

#include "app/panels/inst_header.h"

#include "app/control_parameter_table.h"

#include "engine/model/bank.h"
#include "engine/model/program.h"

#include "ui/toolkit/factories.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

class HeaderRack {
public:
    static constexpr int32_t kSlots = 64;

    HeaderRack() : engine_(bench::sharedEngine(1)), forms_(engine_, 633, kSlots * 34 + kSlots * 68)
    {
        if (!forms_.started())
            return;
        buildControlParameterIndex();
        for (int32_t slot = 0; slot < kSlots; ++slot)
            if (BProgram* program = engine_.rack().createInstrument(slot * BProgramContainer::kPrograms))
                program->name = BString("Benchmark instrument");
        EditLock lock(forms_.context());
        for (int32_t slot = 0; slot < kSlots; ++slot) {
            small_.push_back(addHeader(InstHeaderSmall::className(), InstHeaderSmall::kFormId, slot, slot * 34));
            large_.push_back(addHeader(InstHeaderBig::className(), InstHeaderBig::kFormId, slot,
                                       kSlots * 34 + slot * 68));
        }
    }
    ~HeaderRack()
    {
        // The headers go while their context, the engine and the toolkit
        // are there; the form takes them with it.
        small_.clear();
        large_.clear();
        forms_.close();
        for (int32_t slot = 0; slot < kSlots; ++slot)
            engine_.rack().removeBank(slot);
    }
    bool ready() const
    {
        for (const InstHeaderBase* h : small_)
            if (!h || !h->engine())
                return false;
        for (const InstHeaderBase* h : large_)
            if (!h || !h->engine())
                return false;
        return forms_.started() && small_.size() == std::size_t(kSlots) && large_.size() == std::size_t(kSlots);
    }
    const std::vector<InstHeaderBase*>& small() const noexcept { return small_; }
    const std::vector<InstHeaderBase*>& large() const noexcept { return large_; }

private:
    InstHeaderBase* addHeader(const char* formClass, int32_t formId, int32_t slot, int32_t top)
    {
        auto made = std::make_unique<InstHeaderBaseSFC>();
        InstHeaderBaseSFC* control = made.get();
        control->setRect({0, top, 633, top + 68});
        control->setFormClassName(formClass);
        control->setFormId(formId);
        forms_.form()->addControl(std::move(made));
        InstHeaderBase* header = control->panel();
        if (header)
            header->setInstrumentAddress(slot * BProgramContainer::kPrograms);
        return header;
    }

    BEngine& engine_;
    bench::ProgramForms forms_;
    std::vector<InstHeaderBase*> small_;
    std::vector<InstHeaderBase*> large_;
};

HeaderRack& rack()
{
    static HeaderRack headers;
    return headers;
}

void BM_RefreshSixtyFourSmallHeaders(benchmark::State& state)
{
    HeaderRack& headers = rack();
    if (!headers.ready()) {
        state.SkipWithError("the headers could not be built");
        return;
    }
    for (auto _ : state)
        for (InstHeaderBase* header : headers.small())
            header->refresh();
    state.SetItemsProcessed(state.iterations() * HeaderRack::kSlots);
}
BENCHMARK(BM_RefreshSixtyFourSmallHeaders)->Unit(benchmark::kMicrosecond);

void BM_TickSixtyFourLargeHeaders(benchmark::State& state)
{
    HeaderRack& headers = rack();
    if (!headers.ready()) {
        state.SkipWithError("the headers could not be built");
        return;
    }
    for (auto _ : state)
        for (InstHeaderBase* header : headers.large())
            benchmark::DoNotOptimize(header->handleEvent(QV::QGL::kTimerTickEvent, 0));
    state.SetItemsProcessed(state.iterations() * HeaderRack::kSlots);
}
BENCHMARK(BM_TickSixtyFourLargeHeaders)->Unit(benchmark::kMicrosecond);

} // namespace
