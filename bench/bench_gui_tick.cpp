// The main window's tick: the form manager delivers the edit context's
// queued change notices to the subscribed panels. One tick with 500 panels
// subscribed on the panels' channel and 64 notices waiting (64 instrument
// addresses), as after a rack change of a full rack. The control-to-
// parameter lookups that panels make as they attach and refresh controls.
// And the main window's own panels on their update tick, built from the
// program's form resources on one engine with eight instruments: the
// header strip with its four meters, and the on-screen keyboard refreshing
// its held keys while notes come and go. The output section with 64
// stereo strips, each tick reading the 128 meters' peaks. The rack's page
// of 16 instrument rows rebuilt as a rack notice rebuilds it (every row
// kept), and minimised and expanded again (every row swapped for the
// other size, kept hidden in the list).
#include "bench_engine.h"
#include "bench_program_forms.h"

#include "ui/mainwindow/header.h"
#include "ui/mainwindow/keyboard_module.h"
#include "ui/mainwindow/output_channel.h"
#include "ui/mainwindow/output_module.h"

#include "app/panels/inst_list.h"
#include "app/panels/multi.h"

#include "app/control_parameter_table.h"
#include "app/edit_context.h"
#include "app/form_manager.h"
#include "app/module.h"

#include "engine/model/bank.h"
#include "engine/model/output_configuration.h"

#include "ui/toolkit/sub_form_control.h"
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

// The header strip (form 54) and the keyboard (form 26), each in its plain
// sub-form control as the main window hosts them, bound to the engine.
class MainWindowPanels {
public:
    static constexpr int32_t kInstruments = 8;

    MainWindowPanels() : engine_(bench::sharedEngine(1)), forms_(engine_, 664, 54 + 74)
    {
        if (!forms_.started())
            return;
        for (int32_t slot = 0; slot < kInstruments; ++slot)
            engine_.rack().createInstrument(slot * BProgramContainer::kPrograms);
        EditLock lock(forms_.context());
        header_ = dynamic_cast<HeaderControls*>(host("HeaderControlsSubFormCtrl", HeaderControls::className(),
                                                     HeaderControls::kFormId, {0, 0, 475, 54}));
        keyboard_ = dynamic_cast<KeyboardModule*>(host("KeyboardModuleSubFormControl", KeyboardModule::className(),
                                                       KeyboardModule::kFormId, {0, 54, 664, 128}));
    }
    ~MainWindowPanels()
    {
        forms_.close();
        for (int32_t slot = 0; slot < kInstruments; ++slot)
            engine_.rack().removeBank(slot);
        clearKeys();
    }
    bool ready() const { return forms_.started() && header_ && keyboard_ && header_->engine() && keyboard_->engine(); }
    HeaderControls& header() { return *header_; }
    KeyboardModule& keyboard() { return *keyboard_; }
    // The keyboard's table with a chord of `keys` notes held from `low` on.
    void holdChord(int32_t low, int32_t keys)
    {
        clearKeys();
        for (int32_t k = low; k < low + keys; ++k)
            engine_.keyStateTables[1][k >> 1].fetch_or(100u << (16 * (k & 1)));
    }
    void clearKeys()
    {
        for (auto& word : engine_.keyStateTables[1])
            word.store(0);
    }

private:
    QV::QGL::Form* host(const char* controlClass, const char* formClass, int32_t formId, QV::GP::Rect rect)
    {
        std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(controlClass);
        auto* control = dynamic_cast<QV::QGL::SubFormControl*>(made.get());
        if (!control)
            return nullptr;
        control->setFormClassName(formClass);
        control->setFormId(formId);
        control->setRect(rect);
        forms_.form()->addControl(std::move(made));
        return control->embeddedForm();
    }

    BEngine& engine_;
    bench::ProgramForms forms_;
    HeaderControls* header_ = nullptr;
    KeyboardModule* keyboard_ = nullptr;
};

// One update tick of the header strip: the voices every tick, the sample
// memory, CPU and disk meters every fourth (so four ticks per iteration).
void BM_HeaderTickFourMeters(benchmark::State& state)
{
    MainWindowPanels panels;
    if (!panels.ready()) {
        state.SkipWithError("the header strip was not built");
        return;
    }
    for (auto _ : state)
        for (int32_t tick = 0; tick < 4; ++tick)
            panels.header().handleEvent(QV::QGL::kTimerTickEvent, 0);
    state.counters["ticks"] = benchmark::Counter(4.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeaderTickFourMeters)->Unit(benchmark::kMicrosecond);

// One keyboard tick while a four-note chord moves up a key each tick, so
// that eight keys change their look every tick; the hints are rebuilt on
// every 26th tick as the panel does.
void BM_KeyboardHeldNoteRefresh(benchmark::State& state)
{
    MainWindowPanels panels;
    if (!panels.ready()) {
        state.SkipWithError("the keyboard was not built");
        return;
    }
    int32_t low = 48;
    for (auto _ : state) {
        panels.holdChord(low, 4);
        panels.keyboard().tick();
        low = low == 100 ? 48 : low + 1;
    }
    state.counters["ticks"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KeyboardHeldNoteRefresh)->Unit(benchmark::kMicrosecond);

// One update tick of the output section with 64 stereo strips: each of the
// 128 meters takes its channel's peak of the last blocks.
void BM_OutputSectionTick64Strips(benchmark::State& state)
{
    BEngine& engine = bench::sharedEngine(1);
    BOutputConfiguration& outputs = engine.rack().outputs;
    constexpr int32_t kStrips = 64;
    for (int32_t n = 0; n < BOutputConfiguration::kStrips; ++n) {
        outputs.strips[n].numChannels = n < kStrips ? 2 : 0;
        outputs.strips[n].auxIdx = -1;
    }
    // Every channel sounded in the last block.
    engine.renderBlockCount = 100;
    for (int32_t c = 0; c < BOutputConfiguration::kChannels; ++c)
        outputs.stripRecords[c].entries[0] = {0.5f, 99u};
    {
        bench::ProgramForms forms(engine, 664, 285);
        OutputModule* panel = nullptr;
        if (forms.started()) {
            EditLock lock(forms.context());
            std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(OutputModuleSubFormControl::className());
            if (auto* host = dynamic_cast<QV::QGL::SubFormControl*>(made.get())) {
                host->setFormClassName(OutputModule::className());
                host->setFormId(OutputModule::kFormId);
                host->setRect({0, 0, 664, 285});
                forms.form()->addControl(std::move(made));
                panel = dynamic_cast<OutputModule*>(host->embeddedForm());
            }
        }
        if (panel)
            panel->refresh();
        if (!panel || !panel->row() || !panel->row()->strip(kStrips - 1)) {
            state.SkipWithError("the output section was not built");
        } else {
            for (auto _ : state)
                panel->handleEvent(QV::QGL::kTimerTickEvent, 0);
            state.counters["ticks"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
        }
        forms.close();
    }
    outputs.applyEmptyMultiLayout();
    for (BLevelHistory& record : outputs.stripRecords)
        record = BLevelHistory();
}
BENCHMARK(BM_OutputSectionTick64Strips)->Unit(benchmark::kMicrosecond);

// The multi view of form 133 on one engine with 16 instruments on page 0,
// its page list's rows built once; `run` measures what the state's loop
// does to it.
template <class Run>
void rackPageBench(benchmark::State& state, Run run)
{
    BEngine& engine = bench::sharedEngine(1);
    for (int32_t slot = 0; slot < 16; ++slot)
        engine.rack().createInstrument(slot * BProgramContainer::kPrograms);
    {
        bench::ProgramForms forms(engine, 664, 500);
        Multi* multi = nullptr;
        if (forms.started()) {
            EditLock lock(forms.context());
            std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(MultiSubFormControl::className());
            if (auto* host = dynamic_cast<MultiSubFormControl*>(made.get())) {
                host->setFormClassName(Multi::className());
                host->setFormId(Multi::kFormId);
                host->setRect({0, 0, 664, 500});
                forms.form()->addControl(std::move(made));
                multi = host->multi();
            }
        }
        if (multi)
            multi->rebuildLists();
        if (!multi || !multi->list(0) || multi->list(0)->rowCount() != 16) {
            state.SkipWithError("the rack page was not built");
        } else {
            for (auto _ : state)
                run(*multi);
            state.counters["rebuilds"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
        }
        forms.close();
    }
    for (int32_t slot = 0; slot < 16; ++slot)
        engine.rack().removeBank(slot);
}

void BM_RackPageRebuild16Rows(benchmark::State& state)
{
    rackPageBench(state, [](Multi& multi) { multi.rebuildLists(); });
}
BENCHMARK(BM_RackPageRebuild16Rows)->Unit(benchmark::kMicrosecond);

void BM_RackPageMinimiseAndExpand16Rows(benchmark::State& state)
{
    rackPageBench(state, [](Multi& multi) {
        multi.setMinimisedForPage(true);
        multi.setMinimisedForPage(false);
    });
}
BENCHMARK(BM_RackPageMinimiseAndExpand16Rows)->Unit(benchmark::kMicrosecond);

} // namespace

// The instrument edit view rebuilt as it is when edit mode is entered: an
// instrument whose group has 16 modulators (each on the volume, the pitch
// and the next modulator's frequency, its assignment strips open) and 8
// insert effects, the amplifier's and source's lists open. Every panel is
// a test panel of 40 pixels under the panel classes' names (the real
// classes come with their own changes); one iteration removes every
// dynamic panel, makes them anew under the edit lock and lays the column
// out (argument 0); or, as for a notice that changes nothing the view shows,
// rebuilds and lays out with every panel kept in place (argument 1).
#include "app/panels/inst_edit.h"
#include "app/panels/inst_edit_module.h"

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include "ui/toolkit/factories.h"

namespace {

class EditViewBenchPanel : public InstEditModule {
public:
    void buildForm() override
    {
        if (isOpen())
            return;
        InstEditModule::buildForm();
        setSize(633, 40);
    }
    void refresh() override { (void)canRefreshNow(); }
    bool onControlEvent(int32_t, int32_t, intptr_t) override { return false; }
};
QV::QGL::Form* makeEditViewBenchPanel() { return new EditViewBenchPanel; }

class EditViewOwner : public Module {
public:
    void refresh() override {}
};

void BM_EditViewRebuild16Modulators8Effects(benchmark::State& state)
{
    BEngine& engine = bench::sharedEngine(1);
    constexpr int32_t kAddress = 0;
    BProgram* program = engine.rack().createInstrument(kAddress);
    if (!program || (program->groupCount() == 0 && program->addGroup(-1, nullptr, false) != 0)) {
        state.SkipWithError("no instrument");
        return;
    }
    BGroup& group = *program->group(0);
    for (int32_t i = 0; i < 16; ++i) {
        BParInternalMod* block = group.internalModulators.resetSlot(i);
        if (!block) {
            state.SkipWithError("no modulator");
            return;
        }
        block->type = BParInternalMod::kLFO;
        block->lfo.waveform = i % 6;
        block->routersOpen = true;
        block->targetCount = 3;
        block->targets[0].destination = 2;
        block->targets[1].destination = 6;
        block->targets[2].destination = 19;
        block->targets[2].objectIndex = uint8_t((i + 1) % 16);
    }
    const int32_t effects[8] = {BParFX::kCompressor, BParFX::kLimiter, BParFX::kShaper, BParFX::kLoFi,
                                BParFX::kDistortion, BParFX::kStereoSpread, BParFX::kTape, BParFX::kFilter};
    for (int32_t s = 0; s < 8; ++s)
        if (BParFX* fx = group.insertEffects.resetSlot(s))
            fx->type = effects[s];
    group.fxBeingEdited = true;
    group.idxFXBeingEdited = 0;
    program->storedEditor.ampRouterOpen = true;
    program->storedEditor.sourceRouterOpen = true;
    engine.rack().setCurrentInstrument(kAddress);
    for (const char* name : {"GroupLFOModule", "GroupLFOMultiModule", "GroupRouterModule", "GroupRouterAddModuleAmp",
                             "GroupRouterAddModuleSource", "GroupRouterAddModuleFX", "GroupRouterAddModuleIntMod",
                             "CompModuleGroup"})
        QV::QGL::replaceFormFactory(name, &makeEditViewBenchPanel);
    {
        bench::ProgramForms forms(engine, 664, 600);
        InstEdit* view = nullptr;
        EditViewOwner owner;
        if (forms.started()) {
            EditLock lock(forms.context());
            owner.setSize(10, 10);
            owner.buildForm();
            std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(InstEditSubFormControl::className());
            if (auto* host = dynamic_cast<InstEditSubFormControl*>(made.get())) {
                host->setFormClassName(InstEdit::className());
                host->setFormId(InstEdit::kFormId);
                host->setRect({0, 0, 664, 600});
                forms.form()->addControl(std::move(made));
                host->setOwner(&owner);
                view = host->view();
            }
        }
        if (view)
            view->rebuildPanels();
        const std::size_t strips = view ? view->amplifierStrips().size() : 0;
        if (!view || !view->modulatorPanel(15) || strips != 17 || !view->groupEffectPanel()) {
            state.SkipWithError("the edit view was not built");
        } else {
            // Argument 0: made anew; 1: a notice's rebuild that finds every
            // panel in place.
            const bool anew = state.range(0) == 0;
            for (auto _ : state) {
                if (anew)
                    view->removePanels();
                view->rebuildPanels();
                view->layoutPanels();
            }
            // Modulators, their strips, the amplifier's and source's strips
            // and the effect's focus panel.
            state.counters["panels"] = double(16 + 16 * 2 + 17 * 2 + 1);
            state.counters["rebuilds"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
        }
        forms.close();
    }
    engine.rack().removeBank(0);
}
BENCHMARK(BM_EditViewRebuild16Modulators8Effects)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
