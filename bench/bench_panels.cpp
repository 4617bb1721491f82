// The rack's header panels: a full rack of 64 instruments, each with its
// header built from the program's form resources (148 small, 134 large)
// and bound to an edit context on one engine. Measured: the refresh of the
// 64 small headers (what a whole-rack notice costs), and one timer tick of
// the 64 large headers (meters, voices, memory, lamps).
#include "bench_engine.h"

#include "app/panels/inst_header.h"

#include "app/control_parameter_table.h"
#include "app/edit_context.h"
#include "app/program/program_ui_classes.h"
#include "app/ui_class_registry.h"

#include "engine/model/bank.h"
#include "engine/model/program.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/resource_manager.h"
#include "ui/toolkit/toolkit.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

class HeaderRack {
public:
    static constexpr int32_t kSlots = 64;

    HeaderRack() : engine_(bench::sharedEngine(1))
    {
        started_ = QV::QGL::initToolkit(QV::QGL::kInterfaceVersion, QV::QGL::kBuildWord);
        if (!started_)
            return;
        buildControlParameterIndex();
        registerProgramUiClasses();
        RegisterUiClasses();
        resources_.open(1, 1);
        manager_.setFlags(QV::QGL::FormManager::kOpenAddedForms);
        manager_.setResourceManager(&resources_);
        context_.setEngine(&engine_);
        for (int32_t slot = 0; slot < kSlots; ++slot)
            if (BProgram* program = engine_.rack().createInstrument(slot * BProgramContainer::kPrograms))
                program->name = BString("Benchmark instrument");
        form_ = std::make_unique<QV::QGL::Form>();
        form_->setResourceManager(&resources_);
        form_->setSize(633, kSlots * 34 + kSlots * 68);
        manager_.addForm(*form_, -1, true);
        EditLock lock(context_);
        for (int32_t slot = 0; slot < kSlots; ++slot) {
            small_.push_back(addHeader(InstHeaderSmall::className(), InstHeaderSmall::kFormId, slot, slot * 34));
            large_.push_back(addHeader(InstHeaderBig::className(), InstHeaderBig::kFormId, slot,
                                       kSlots * 34 + slot * 68));
        }
    }
    ~HeaderRack()
    {
        // The headers go while their context, the engine and the toolkit
        // are there.
        small_.clear();
        large_.clear();
        if (form_)
            manager_.removeForm(*form_, true);
        form_.reset();
        manager_.teardown();
        resources_.close();
        for (int32_t slot = 0; slot < kSlots; ++slot)
            engine_.rack().removeBank(slot);
        if (started_)
            QV::QGL::exitToolkit();
    }
    bool ready() const
    {
        for (const InstHeaderBase* h : small_)
            if (!h || !h->engine())
                return false;
        for (const InstHeaderBase* h : large_)
            if (!h || !h->engine())
                return false;
        return started_ && small_.size() == std::size_t(kSlots) && large_.size() == std::size_t(kSlots);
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
        form_->addControl(std::move(made));
        InstHeaderBase* header = control->panel();
        if (header)
            header->setInstrumentAddress(slot * BProgramContainer::kPrograms);
        return header;
    }

    BEngine& engine_;
    bool started_ = false;
    QV::QGL::ResourceManager resources_;
    QV::QGL::FormManager manager_;
    EditContext context_;
    std::unique_ptr<QV::QGL::Form> form_;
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
