// The rack's header panels: a full rack of 64 instruments, each with its
// header built from the program's form resources (148 small, 134 large)
// and bound to an edit context on one engine. Measured: the refresh of the
// 64 small headers (what a whole-rack notice costs), and one timer tick of
// the 64 large headers (meters, voices, memory, lamps); the rebuild of
// a script's user interface of 200 controls (form 158) on the first
// instrument: created, placed, styled, laid out and filled; and the curve
// previews of the four modulator panels that draw one (LFO, multi-wave LFO,
// AHDSR, DBD), each redrawn from its settings on the first instrument;
// and the mapping editor from its form (33) over an instrument of 2,000 zones: its refresh,
// and the zone map form's redraw (the map and the keyboard strip) whole;
// and the convolution panel's impulse overview: 600 columns read from a
// prepared two-second stereo impulse at 48 kHz; and a filter panel's
// response curve at 512 points: asked of the engine, mapped to the display
// and painted; and the wave editor (form 34 with its wave view, form 56)
// over a 60-second stereo sample at 48 kHz: the wave view's redraw at
// 1,000 columns, and one horizontal zoom step (in or out) with its redraw.
#include "bench_engine.h"
#include "bench_program_forms.h"
#include "bench_shared_sample.h"
#include "bench_wav.h"

#include "app/panels/filter_panels.h"
#include "app/panels/inst_edit_module.h"
#include "app/panels/inst_header.h"
#include "app/panels/map_editor.h"
#include "app/panels/modulator_panels.h"
#include "app/panels/sample_editor_module.h"
#include "app/panels/script_panels.h"
#include "app/panels/wave_form_form.h"
#include "app/panels/zone_map_form.h"

#include "app/control_parameter_table.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/effects/effect_irc.h"
#include "engine/serialisation/blocks/par_fx_irc.h"
#include "engine/script/script_processor.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "ui/controls/graph_display.h"
#include "ui/toolkit/factories.h"
#include "ui/window/picture.h"

#include "instrument_builder.h"
#include "offline_instrument.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The shared engine, made after the program's services as the program
// makes it (the wave editor loads its sample from disk through them).
BEngine& panelsEngine()
{
    zt::startProgramServices();
    return bench::sharedEngine(1);
}

// Owns the form that holds all headers and the script's panel. The constructor can stop early, so
// a benchmark must ask ready() before it uses the lists; the pointers kept here are views of
// objects that the form owns.
class HeaderRack {
public:
    static constexpr int32_t kSlots = 64;

    // The form is tall enough for one column of both kinds: 64 * 34 + 64 * 68 = 2,176 + 4,352 =
    // 6,528. If the forms did not start, the lists stay empty and ready() answers false.
    HeaderRack() : engine_(panelsEngine()), forms_(engine_, 633, kSlots * 34 + kSlots * 68)
    {
        if (!forms_.started())
            return;
        buildControlParameterIndex();
        // An address counts programs, not slots, so slot s begins at s * kPrograms. A slot whose
        // instrument could not be made is passed over here and shows up later, if at all, through
        // ready().
        for (int32_t slot = 0; slot < kSlots; ++slot)
            if (BProgram* program = engine_.rack().createInstrument(slot * BProgramContainer::kPrograms))
                program->name = BString("Benchmark instrument");
        // The script is given to the engine before its panel is made and pointed at address 0, so
        // that the panel finds the 200 declared controls.
        engine_.setScriptSource(0, 0, scriptOfControls(kScriptControls).c_str(), true);
        // Held to the end of the constructor: the script's panel and all 128 headers are added and
        // addressed under this one lock.
        EditLock lock(forms_.context());
        auto script = std::make_unique<ScriptUISubFormCtrl>();
        script->setRect({0, 0, 633, 400});
        script->setFormClassName(ScriptUIModule::className());
        script->setFormId(ScriptUIModule::kFormId);
        // The raw pointer is taken before the move, because the form owns the control afterwards
        // and script is then empty.
        ScriptUISubFormCtrl* scriptHost = script.get();
        forms_.form()->addControl(std::move(script));
        // Asked for after the control has joined the form with its class name and form id set. A
        // missing or different form leaves scriptUi_ null, which the rebuild benchmark checks.
        scriptUi_ = dynamic_cast<ScriptUIModule*>(scriptHost->embeddedForm());
        if (scriptUi_)
            scriptUi_->setAddress(0);
        // Both lists are filled in slot order. The small headers stand at the top and the large
        // ones below them: slot 2 has its small header at 68 and its large one at 2,176 + 136 =
        // 2,312.
        for (int32_t slot = 0; slot < kSlots; ++slot) {
            small_.push_back(addHeader(InstHeaderSmall::className(), InstHeaderSmall::kFormId, slot, slot * 34));
            large_.push_back(addHeader(InstHeaderBig::className(), InstHeaderBig::kFormId, slot,
                                       kSlots * 34 + slot * 68));
        }
    }
    static constexpr int32_t kScriptControls = 200;

    // An init callback declaring `count` controls, a fifth of each kind:
    // buttons, knobs, labels, switches and menus of two entries.
    static std::string scriptOfControls(int32_t count)
    {
        static constexpr const char* kKinds[] = {"ui_button $b", "ui_knob $k", "ui_label $l", "ui_switch $s",
                                                 "ui_menu $m"};
        std::string text = "on init\n";
        for (int32_t i = 0; i < count; ++i) {
            const int32_t kind = i % 5;
            const std::string name = std::string(kKinds[kind]) + std::to_string(i);
            // Knobs and labels take arguments, the other kinds none: i = 6 is kind 1 and gives
            // "declare ui_knob $k6(0, 100, 1)". The running number keeps the names unique, and 200
            // controls make 40 of each kind.
            text += "declare " + name + (kind == 1 ? "(0, 100, 1)" : kind == 2 ? "(1, 1)" : "") + "\n";
            // The entries follow the declaration of their menu, since a script variable must be
            // declared before it is used.
            if (kind == 4)
                text += "add_menu_item($m" + std::to_string(i) + ", \"one\", 0)\nadd_menu_item($m" +
                        std::to_string(i) + ", \"two\", 1)\n";
        }
        return text + "end on\n";
    }
    ScriptUIModule* scriptUi() const noexcept { return scriptUi_; }

    ~HeaderRack()
    {
        // The headers go while their context, the engine and the toolkit
        // are there; the form takes them with it.
        small_.clear();
        // The lists hold plain pointers, so clearing them frees nothing; it only makes sure that
        // none is left pointing at a header once close() has taken the form down. The instruments
        // go last, after the panels that show them.
        large_.clear();
        scriptUi_ = nullptr;
        forms_.close();
        for (int32_t slot = 0; slot < kSlots; ++slot)
            engine_.rack().removeBank(slot);
    }
    // The loops catch a header whose panel was not made (addHeader then stores null) or that has
    // no engine. The size checks are needed as well: after an early end of the constructor the
    // lists are empty and both loops pass.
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
    // Hosts one header in the form and returns its panel, which the form keeps owning. The result
    // can be null, and the caller stores it all the same, so that ready() can see the failure.
    InstHeaderBase* addHeader(const char* formClass, int32_t formId, int32_t slot, int32_t top)
    {
        auto made = std::make_unique<InstHeaderBaseSFC>();
        InstHeaderBaseSFC* control = made.get();
        control->setRect({0, top, 633, top + 68});
        control->setFormClassName(formClass);
        control->setFormId(formId);
        forms_.form()->addControl(std::move(made));
        // The panel is asked for once its control is part of the form, and gets its address last.
        // That address is the first program of the slot.
        InstHeaderBase* header = control->panel();
        if (header)
            header->setInstrumentAddress(slot * BProgramContainer::kPrograms);
        return header;
    }

    BEngine& engine_;
    bench::ProgramForms forms_;
    std::vector<InstHeaderBase*> small_;
    std::vector<InstHeaderBase*> large_;
    ScriptUIModule* scriptUi_ = nullptr;
};

// Built at the first call and kept until the program ends, so the costly construction happens
// once, outside any timed loop, although the library may call a benchmark function several times
// to settle its iteration count.
HeaderRack& rack()
{
    static HeaderRack headers;
    return headers;
}

void BM_RefreshSixtyFourSmallHeaders(benchmark::State& state)
{
    HeaderRack& headers = rack();
    // The return is needed: SkipWithError records the error, but the function would go on to use
    // null headers.
    if (!headers.ready()) {
        state.SkipWithError("the headers could not be built");
        return;
    }
    // Nothing changes between two refreshes, so this is the cost of a refresh that finds the same
    // values. One iteration covers all 64 headers, and the item count turns the result into
    // headers per second.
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
    // The tick is handed straight to each header's event handler, without a timer, so waiting and
    // event delivery are not part of the measurement.
    for (auto _ : state)
        for (InstHeaderBase* header : headers.large())
            benchmark::DoNotOptimize(header->handleEvent(QV::QGL::kTimerTickEvent, 0));
    state.SetItemsProcessed(state.iterations() * HeaderRack::kSlots);
}
BENCHMARK(BM_TickSixtyFourLargeHeaders)->Unit(benchmark::kMicrosecond);

void BM_RebuildScriptUiOf200Controls(benchmark::State& state)
{
    HeaderRack& headers = rack();
    ScriptUIModule* ui = headers.scriptUi();
    int32_t made = 0;
    // One untimed rebuild proves that the script compiled into controls: the counts of all kinds
    // must add up to 200. When the panel or the rack is missing, made stays 0 and the same test
    // reports it.
    if (ui && headers.ready()) {
        ui->updateScriptUI(true);
        for (int32_t kind = 0; kind < ScriptUIModuleBase::kKinds; ++kind)
            made += ui->controlCount(kind);
    }
    if (made != HeaderRack::kScriptControls) {
        state.SkipWithError("the script's controls were not made");
        return;
    }
    for (auto _ : state)
        ui->updateScriptUI(true);
    state.SetItemsProcessed(state.iterations() * HeaderRack::kScriptControls);
}
BENCHMARK(BM_RebuildScriptUiOf200Controls)->Unit(benchmark::kMicrosecond);

// The four curve panels on the first instrument of the rack, one for each
// kind of preview, hosted as the edit view hosts them.
class CurvePanels {
public:
    // Needs the instrument at address 0, which HeaderRack makes, and leaves early without it.
    // Panels are added one by one, so after any failure the list holds fewer than four and ready()
    // answers false.
    CurvePanels() : engine_(panelsEngine()), forms_(engine_, 633, 4 * 190)
    {
        BProgram* program = engine_.rack().program(0);
        if (!forms_.started() || !program)
            return;
        // A group is added only to an instrument that has none, so group 0 exists from here on.
        // addGroup reports success with 0.
        if (program->groupCount() == 0 && program->addGroup(-1, nullptr, false) != 0)
            return;
        engine_.rack().setCurrentInstrument(0);
        // Each row pairs the kind and sub-kind the engine needs for a modulator with the panel
        // class and form that show it; a row with a mismatched pair would host a panel over
        // settings of another kind.
        const struct {
            int32_t kind, subKind;
            const char* className;
            int32_t formId;
        } kinds[] = {{1, 0, GroupLFOModule::className(), GroupLFOModule::kFormId},
                     {1, 5, GroupLFOMultiModule::className(), GroupLFOMultiModule::kFormId},
                     {2, 0, GroupAHDSRModule::className(), GroupAHDSRModule::kFormId},
                     {2, 2, GroupDBDModule::className(), GroupDBDModule::kFormId}};
        EditLock lock(forms_.context());
        int32_t top = 0;
        for (const auto& k : kinds) {
            if (engine_.addInternalModulator(0, 0, k.kind, k.subKind, 2, -1) != 0)
                return;
            // The engine call returns a result code and not the new position, so the modulator
            // just added is looked up as the last slot in use. This relies on the engine placing
            // it after the ones already there.
            const int32_t slot = lastSlot();
            std::unique_ptr<QV::QGL::Control> made(InstEditSubFormCtrl::create());
            auto* host = static_cast<InstEditSubFormCtrl*>(made.get());
            // The slot number is set before the control joins the form, so the panel can find its
            // modulator from the moment it is made.
            host->setModuleIndex(slot);
            host->setRect({0, top, 633, top + 190});
            host->setFormClassName(k.className);
            host->setFormId(k.formId);
            forms_.form()->addControl(std::move(made));
            // A panel of another class becomes null here and is stored nonetheless, so the list
            // keeps its length and ready() rejects the null.
            panels_.push_back(dynamic_cast<GroupCurveModule*>(host->panel()));
            top += 190;
        }
    }
    ~CurvePanels()
    {
        panels_.clear();
        forms_.close();
    }
    bool ready() const
    {
        if (panels_.size() != 4)
            return false;
        for (const GroupCurveModule* p : panels_)
            if (!p || !p->graph() || !p->slot())
                return false;
        return true;
    }
    const std::vector<GroupCurveModule*>& panels() const noexcept { return panels_; }

private:
    // Returns the highest slot that holds a modulator, or -1 when there is none. Program 0 and its
    // group 0 must exist; the constructor has made sure of both before it calls this.
    int32_t lastSlot() const
    {
        const BGroup* g = engine_.rack().program(0)->group(0);
        int32_t last = -1;
        // Goes through all 16 slots without stopping at a gap: with slots 0 and 2 in use the
        // result is 2. A block of type 0 counts as empty.
        for (int32_t i = 0; i < 16; ++i)
            if (const BParInternalMod* m = g->internalModulators.slot(i); m && m->type != 0)
                last = i;
        return last;
    }

    BEngine& engine_;
    bench::ProgramForms forms_;
    std::vector<GroupCurveModule*> panels_;
};

void BM_RedrawTheFourCurvePreviews(benchmark::State& state)
{
    // The rack must come first, because the panels edit the instrument it creates at address 0.
    rack();
    // Static because each construction adds four more modulators to the same group, which repeated
    // calls of this function would pile up. Being built after the rack, it is destroyed before it,
    // while the instrument still exists.
    static CurvePanels curves;
    if (!curves.ready()) {
        state.SkipWithError("the curve panels could not be built");
        return;
    }
    for (auto _ : state)
        for (GroupCurveModule* panel : curves.panels())
            panel->onParameterEdited();
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_RedrawTheFourCurvePreviews)->Unit(benchmark::kMicrosecond);
// --- The mapping editor -----------------------------------------------------------------------

// 2,000 zones in 8 groups of the edited instrument (address 0), sharing one
// in-memory sample, a few keys wide in four velocity layers, every third
// one selected; the mapping editor made from its form by its host control.
class MappedEditor {
public:
    static constexpr int32_t kZones = 2000;
    static constexpr int32_t kGroups = 8;

    // Any step that fails leaves panel_ null, which ready() reports. Unlike the rack, this editor
    // is made anew for each call of a benchmark, and its destructor takes the instrument away
    // again.
    MappedEditor() : engine_(panelsEngine()), forms_(engine_, 633, 352)
    {
        if (!forms_.started())
            return;
        program_ = engine_.rack().createInstrument(0);
        if (!program_)
            return;
        for (int32_t g = 0; g < kGroups; ++g)
            program_->addGroup(-1, nullptr, true);
        // The zones go round the groups in turn, 2,000 / 8 = 250 in each. addZone returns the
        // index by which the new zone is then fetched.
        for (int32_t z = 0; z < kZones; ++z) {
            BZone& zone = *program_->zone(program_->addZone(z % kGroups, nullptr));
            // Zone 20 gets keys 16 to 19 (140 % 124 = 16). The remainder is at most 123, so the
            // upper key never passes 126.
            zone.lowKey = int16_t((z * 7) % 124);
            zone.highKey = int16_t(zone.lowKey + 3);
            zone.lowVelocity = int16_t(1 + (z % 4) * 32);
            // The layers are 1 to 32, 33 to 64, 65 to 96 and 97 to 127; the minimum matters for
            // the last one, which would otherwise end at 128, above the MIDI range.
            zone.highVelocity = int16_t(std::min(127, zone.lowVelocity + 31));
            zone.attachSample(loader_.item());
            // Zones 0, 3, 6 and so on up to 1,998 are selected, 667 in all, so the map has both
            // selected and plain zones to paint.
            zone.editorState.selected = z % 3 == 0;
        }
        program_->editor.masterZoneIdx = 0;
        engine_.rack().setCurrentInstrument(0);
        EditLock lock(forms_.context());
        std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(InstEditSubFormCtrl::className());
        // The factory makes the control from its class name; if it yields nothing or another type,
        // the constructor ends and made frees the control.
        auto* host = dynamic_cast<InstEditSubFormCtrl*>(made.get());
        if (!host)
            return;
        host->setRect({0, 0, 633, 352});
        host->setFormClassName(MapEditorModule::className());
        host->setFormId(MapEditorModule::kFormId);
        forms_.form()->addControl(std::move(made));
        host->setVisible(true);
        panel_ = dynamic_cast<MapEditorModule*>(host->panel());
        if (ZoneMapForm* form = panel_ ? panel_->zoneMapForm() : nullptr) {
            panel_->refresh();
            // The picture takes the size of the map form and is allocated only when that form
            // exists, so ready() can use the pixels as proof that everything before them worked.
            picture_.resize(form->width(), form->height(), true);
            picture_.setOpaque(1);
        }
    }
    // The form is closed before the instrument is removed, because its panel works on that
    // instrument's zones.
    ~MappedEditor()
    {
        forms_.close();
        engine_.rack().removeInstrument(0);
    }
    bool ready() const { return panel_ && panel_->zoneMapForm() && picture_.pixels(); }
    MapEditorModule& panel() noexcept { return *panel_; }
    QV::UIA::Picture& picture() noexcept { return picture_; }

private:
    BEngine& engine_;
    // Declared before the form, so it is destroyed after it. The zones that share the sample are
    // already gone by then, since the destructor's body removes the instrument before any member
    // is destroyed.
    const bench::SharedSample loader_;
    bench::ProgramForms forms_;
    BProgram* program_ = nullptr;
    MapEditorModule* panel_ = nullptr;
    QV::UIA::Picture picture_;
};

void BM_MapEditorRefreshTwoThousandZones(benchmark::State& state)
{
    MappedEditor mapped;
    if (!mapped.ready()) {
        state.SkipWithError("the mapping editor could not be made");
        return;
    }
    for (auto _ : state)
        mapped.panel().refresh();
    state.SetItemsProcessed(state.iterations() * MappedEditor::kZones);
}
BENCHMARK(BM_MapEditorRefreshTwoThousandZones)->Unit(benchmark::kMicrosecond);

void BM_ZoneMapFormRedrawTwoThousandZones(benchmark::State& state)
{
    MappedEditor mapped;
    if (!mapped.ready()) {
        state.SkipWithError("the mapping editor could not be made");
        return;
    }
    ZoneMapForm& form = *mapped.panel().zoneMapForm();
    for (auto _ : state) {
        // The background is laid down afresh and the whole form marked for repainting before each
        // draw, so that iterations do equal work and none builds on the pixels of the last. The
        // fill is part of the measured time.
        mapped.picture().fill(0xFF202326u);
        form.invalidate();
        form.draw(mapped.picture());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MappedEditor::kZones);
    state.SetLabel("zones and keyboard strip painted, 619 x 260");
}
BENCHMARK(BM_ZoneMapFormRedrawTwoThousandZones)->Unit(benchmark::kMillisecond);

// A convolution prepared from a two-second stereo impulse (a decaying
// noise written as 16-bit WAV), live in FX slot 0 of instrument 0.
class PreparedConvolution {
public:
    static constexpr int32_t kColumns = 600;
    static constexpr int32_t kRate = 48000;
    static constexpr int32_t kFrames = 2 * kRate;

    // Writes the impulse file, lets the effect load it, and only then links the effect into the
    // instrument's slot. slot_ stays null if a step before that fails.
    PreparedConvolution() : engine_(panelsEngine())
    {
        program_ = engine_.rack().createInstrument(0);
        if (!program_)
            return;
        file_ = std::filesystem::temp_directory_path() / "bench_panels_impulse.wav";
        if (!writeImpulse(file_))
            return;
        // Sample rate and channel count are set before the parameters, because the parameters name
        // the impulse file and the effect prepares it for the format it knows at that moment.
        fx_.setSampleRate(float(kRate));
        fx_.setChannelCount(2);
        BParFXIRC block;
        block.irPath = BPath(file_.string().c_str());
        fx_.setParameters(block);
        slot_ = &program_->sends.primary[0];
        // The slot borrows the effect, which stays a member of this object. It is marked live
        // after the pointer is in place, so a live slot does not point at nothing.
        slot_->object = &fx_;
        slot_->live = true;
    }
    ~PreparedConvolution()
    {
        // The slot is emptied before the instrument is removed, so that the engine neither reaches
        // nor frees an effect that belongs to this object.
        if (slot_) {
            slot_->object = nullptr;
            slot_->live = false;
        }
        if (program_)
            engine_.rack().removeInstrument(0);
        std::error_code ec;
        // The overload with an error code does not throw, which matters in a destructor, and a
        // file that was never written is no problem.
        std::filesystem::remove(file_, ec);
    }
    // Two impulse channels show that the stereo file was found, read and prepared; the slot alone
    // would not tell.
    bool ready() const { return slot_ && fx_.impulseChannelCount() == 2; }
    BEngine& engine() noexcept { return engine_; }

private:
    static bool writeImpulse(const std::filesystem::path& path)
    {
        // 96,000 frames * 2 channels * 2 bytes = 384,000 bytes of sample data.
        const uint32_t bytes = uint32_t(kFrames) * 2 * 2;
        std::vector<uint8_t> out;
        // WAV numbers are stored low byte first, whatever the machine: 48,000 = 0xBB80 is written
        // as 80 BB 00 00.
        const auto u32 = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(v >> (8 * i)));
        };
        const auto u16 = [&out](uint32_t v) {
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        };
        out.insert(out.end(), {'R', 'I', 'F', 'F'});
        // The RIFF size leaves out the first 8 bytes of the file: 4 for "WAVE", 24 for the format
        // chunk and 8 for the data chunk's header make 36, plus the samples.
        u32(36 + bytes);
        out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        u32(16);
        // The format fields in their fixed order: 1 for PCM, two channels, the rate, 192,000 bytes
        // per second, 4 bytes per frame and 16 bits per sample.
        u16(1);
        u16(2);
        u32(kRate);
        u32(kRate * 4);
        u16(4);
        u16(16);
        out.insert(out.end(), {'d', 'a', 't', 'a'});
        u32(bytes);
        uint32_t noise = 12345;
        for (int32_t f = 0; f < kFrames; ++f)
            for (int c = 0; c < 2; ++c) {
                // A generator with a fixed start, so each run gets the same impulse; the unsigned
                // product wraps around by definition. It advances for each channel, which makes
                // left and right differ.
                noise = noise * 1664525u + 1013904223u;
                // Falls in a straight line from 1 at the first frame through 0.5 at frame 48,000
                // to just above 0 at the last.
                const double decay = 1.0 - double(f) / kFrames;
                // The upper 16 bits less 32,768 lie between -32,768 and 32,767, and the decay only
                // shrinks them, so the conversion to 16 bits cannot overflow.
                u16(uint16_t(int16_t(double(int32_t(noise >> 16) - 32768) * decay)));
            }
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return false;
        const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
        // fclose stands first so that the file is closed even after a short write. Its result
        // counts too, because buffered data may fail to reach the disk only then.
        return std::fclose(file) == 0 && written;
    }

    BEngine& engine_;
    BProgram* program_ = nullptr;
    BSoundObjSlot* slot_ = nullptr;
    BEffectIRC fx_;
    std::filesystem::path file_;
};

void BM_ImpulseOverviewAt600Columns(benchmark::State& state)
{
    PreparedConvolution convolution;
    if (!convolution.ready()) {
        state.SkipWithError("the impulse could not be prepared");
        return;
    }
    // Two floats for each column, 1,200 in all, allocated before the loop so that the measurement
    // contains no allocation here.
    std::vector<float> pairs(size_t(PreparedConvolution::kColumns) * 2);
    int32_t marker = 0;
    for (auto _ : state) {
        convolution.engine().readEffectSampleOverview(0, pairs.data(), PreparedConvolution::kColumns, &marker, 0, 0);
        benchmark::DoNotOptimize(pairs.data());
    }
    state.SetItemsProcessed(state.iterations() * PreparedConvolution::kColumns);
    state.SetLabel("2 s stereo impulse at 48 kHz");
}
BENCHMARK(BM_ImpulseOverviewAt600Columns)->Unit(benchmark::kMicrosecond);

// --- The filter panels ------------------------------------------------------------------------

// A four-pole state-variable low-pass in insert slot 0 of the first
// instrument's group, its group panel made from its form (196) by its host
// control, the response display widened to 512 columns.
class ResponsePanel {
public:
    static constexpr int32_t kPoints = 512;
    // An instrument of its own: other benchmarks share the engine and its
    // first slots.
    static constexpr int32_t kAddress = 5 * BProgramContainer::kPrograms;

    ResponsePanel() : engine_(panelsEngine()), forms_(engine_, 633, 84)
    {
        // An instrument already at this address is reused, and so is its first group and a filled
        // insert slot; each is made only when missing.
        BProgram* program = engine_.rack().program(kAddress);
        if (!program)
            program = engine_.rack().createInstrument(kAddress);
        if (!forms_.started() || !program)
            return;
        if (program->groupCount() == 0 && program->addGroup(-1, nullptr, false) != 0)
            return;
        engine_.rack().setCurrentInstrument(kAddress);
        const BParFX* fx = program->group(0)->insertEffects.slot(0);
        // Mind the different conventions: this call reports success with a true value, while
        // addGroup above and filterResponse in ready() report it with 0.
        if ((!fx || fx->type == 0) && !engine_.setGroupEffectType(kAddress, 0, BParFX::kFilter, 45, 0))
            return;
        EditLock lock(forms_.context());
        std::unique_ptr<QV::QGL::Control> made(InstEditSubFormCtrl::create());
        auto* host = static_cast<InstEditSubFormCtrl*>(made.get());
        host->setModuleIndex(0);
        host->setRect({0, 0, 633, 84});
        host->setFormClassName(FilterSVModuleGroup::className());
        host->setFormId(FilterSVModuleBase::kFormId);
        forms_.form()->addControl(std::move(made));
        panel_ = dynamic_cast<FilterSVModuleGroup*>(host->panel());
        // Written with Form:: to call exactly that class's lookup, whatever the panel class
        // declares under the same name. A control of another type ends as null.
        display_ = panel_ ? dynamic_cast<GraphDisplay*>(panel_->Form::findControl(FilterBaseModule::kResponseDisplay))
                          : nullptr;
        if (!display_)
            return;
        // Only the right edge moves, so the display is 512 wide wherever it starts. The picture
        // reaches from the form's origin to the display's far corner: with a left edge of 100 it
        // would be 612 wide.
        const QV::GP::Rect r = display_->rect();
        display_->setRect({r.left, r.top, r.left + kPoints, r.bottom});
        picture_.resize(r.left + kPoints, r.bottom, true);
        picture_.setOpaque(1);
    }
    ~ResponsePanel() { forms_.close(); }
    bool ready() const
    {
        // Asks the engine for the same 512 points once, untimed, so a filter that cannot answer is
        // reported before the loop instead of being measured as an empty curve.
        std::vector<float> probe(kPoints);
        return display_ && display_->width() == kPoints && picture_.pixels() &&
               engine_.filterResponse(kAddress, 0, -2, 0, kPoints, probe.data()) == 0;
    }
    FilterBaseModule& panel() noexcept { return *panel_; }
    GraphDisplay& display() noexcept { return *display_; }
    QV::UIA::Picture& picture() noexcept { return picture_; }

private:
    BEngine& engine_;
    bench::ProgramForms forms_;
    FilterSVModuleGroup* panel_ = nullptr;
    GraphDisplay* display_ = nullptr;
    QV::UIA::Picture picture_;
};

void BM_FilterResponseRedrawAt512Points(benchmark::State& state)
{
    rack();
    // Static, so the panel is built once for all calls of this function. It is completed after the
    // rack and therefore destroyed before it.
    static ResponsePanel response;
    if (!response.ready()) {
        state.SkipWithError("the filter panel could not be built");
        return;
    }
    for (auto _ : state) {
        // The first call fetches the response from the engine and hands the curve to the display,
        // the second paints it; in the other order a draw would show the previous curve.
        response.panel().drawResponse();
        response.display().draw(response.picture());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * ResponsePanel::kPoints);
    state.SetLabel("engine response, mapping and paint of the curve");
}
BENCHMARK(BM_FilterResponseRedrawAt512Points)->Unit(benchmark::kMicrosecond);

// --- The wave editor -------------------------------------------------------------------------------

// A minute of a stereo sine sweep at 48 kHz written as 16-bit WAV, in the
// zone of an instrument of its own (the engine is shared), and the wave
// editor made for it by its host control, its wave view 1,000 columns wide
// with the zoom fitted to them.
class WaveEditor {
public:
    static constexpr int32_t kRate = 48000;
    static constexpr int32_t kFrames = 60 * kRate;
    static constexpr int32_t kColumns = 1000;
    static constexpr int32_t kAddress = 6 * BProgramContainer::kPrograms;

    // The form is 1,100 wide although the editor starts at 633, which leaves room for the widening
    // below. The file has to be written before the instrument is built, because the zone loads its
    // sample from it.
    WaveEditor() : engine_(panelsEngine()), forms_(engine_, 1100, 364)
    {
        file_ = std::filesystem::temp_directory_path() / "bench_panels_minute.wav";
        if (!forms_.started() || !writeMinute(file_))
            return;
        zt::InstrumentRecipe recipe;
        recipe.name = "Minute";
        recipe.zones.push_back({file_});
        std::string error;
        BProgram* program = zt::buildInstrument(engine_, recipe, kAddress, error);
        if (!program)
            return;
        // The first zone becomes the edited one before the panel is made, since the wave editor
        // shows the current zone of the current instrument.
        program->editor.masterZoneIdx = 0;
        engine_.rack().setCurrentInstrument(kAddress);
        EditLock lock(forms_.context());
        std::unique_ptr<QV::QGL::Control> made(InstEditSubFormCtrl::create());
        auto* host = static_cast<InstEditSubFormCtrl*>(made.get());
        host->setRect({0, 0, 633, 364});
        host->setFormClassName(SampleEditorModule::className());
        host->setFormId(SampleEditorModule::kFormId);
        forms_.form()->addControl(std::move(made));
        host->setVisible(true);
        panel_ = dynamic_cast<SampleEditorModule*>(host->panel());
        WaveFormForm* wave = panel_ ? panel_->waveForm() : nullptr;
        if (!wave)
            return;
        // The wave view's client area 1,000 columns wide.
        const int32_t extra = kColumns - wave->viewWidth();
        // What surrounds the wave view keeps its width, so the whole editor grows by what the view
        // lacks: a view of 580 would need 420 more and make the host 1,053 wide. ready() checks
        // that exactly 1,000 columns came out.
        host->setRect({0, 0, 633 + extra, 364});
        panel_->setSize(633 + extra, 364);
        // Refreshed after the resizing, so that the zoom is fitted to the final width; the picture
        // is then sized from the laid-out view.
        panel_->refresh();
        picture_.resize(wave->width(), wave->height(), true);
        picture_.setOpaque(1);
    }
    // The form goes first, then the instrument it shows, and the file last, when no zone uses it
    // any more.
    ~WaveEditor()
    {
        forms_.close();
        engine_.rack().removeInstrument(kAddress);
        std::error_code ec;
        std::filesystem::remove(file_, ec);
    }
    // Comparing the frame count with 2,880,000 proves that the full minute was loaded, so that the
    // redraw is not measured over a shorter or missing sample.
    bool ready() const
    {
        const WaveFormForm* wave = panel_ ? panel_->waveForm() : nullptr;
        const BZone* zone = panel_ ? panel_->currentZone() : nullptr;
        return wave && wave->viewWidth() == kColumns && zone && zone->sample &&
               zone->sample->playback.frameCount == kFrames && picture_.pixels();
    }
    WaveFormForm& wave() noexcept { return *panel_->waveForm(); }
    QV::UIA::Picture& picture() noexcept { return picture_; }
    void redraw()
    {
        picture_.fill(0xFF14171Au);
        wave().redraw();
        wave().draw(picture_);
        benchmark::ClobberMemory();
    }

private:
    static bool writeMinute(const std::filesystem::path& path)
    {
        std::vector<uint8_t> bytes = bench::stereoWavImage(kFrames);
        // The image comes with a finished header, in which the sample rate at byte 24 and the
        // bytes per second at byte 28 (48,000 * 4 = 192,000) are replaced to match this file.
        engine_bytes::store32(bytes.data() + 24, kRate);
        engine_bytes::store32(bytes.data() + 28, kRate * 4);
        // The phase is summed from frame to frame because the frequency keeps changing;
        // multiplying the current frequency by the elapsed time would make the pitch rise faster
        // than intended. Halfway, the sweep is at 2,525 Hz.
        double phase = 0.0;
        for (int32_t f = 0; f < kFrames; ++f) {
            // 50 Hz rising to 5 kHz over the minute, on both channels.
            phase += 2.0 * 3.14159265358979 * (50.0 + 4950.0 * double(f) / kFrames) / kRate;
            // The peak of 30,000 fits into 16 signed bits. Going through int16_t first keeps the
            // bit pattern of negative values: -1 becomes 0xFFFF.
            const auto v = uint16_t(int16_t(std::sin(phase) * 30000.0));
            // The samples start behind the 44 header bytes, 4 bytes per frame and 2 per channel:
            // the right sample of frame 10 is at 44 + 40 + 2 = 86.
            for (int32_t c = 0; c < 2; ++c)
                engine_bytes::store16(bytes.data() + 44 + size_t(f) * 4 + size_t(c) * 2, v);
        }
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return false;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        return std::fclose(file) == 0 && written;
    }

    BEngine& engine_;
    bench::ProgramForms forms_;
    std::filesystem::path file_;
    SampleEditorModule* panel_ = nullptr;
    QV::UIA::Picture picture_;
};

void BM_WaveViewRedrawSixtySecondsStereo(benchmark::State& state)
{
    // Writing, loading and laying out the minute of audio happen here, before the timed loop, and
    // are repeated for each call of the function.
    WaveEditor editor;
    if (!editor.ready()) {
        state.SkipWithError("the wave editor could not be made");
        return;
    }
    for (auto _ : state)
        editor.redraw();
    state.SetItemsProcessed(state.iterations() * WaveEditor::kColumns);
    state.SetLabel("60 s stereo at 48 kHz, 1,000 columns, zoom fitted");
}
BENCHMARK(BM_WaveViewRedrawSixtySecondsStereo)->Unit(benchmark::kMicrosecond);

void BM_WaveViewZoomStep(benchmark::State& state)
{
    WaveEditor editor;
    if (!editor.ready()) {
        state.SkipWithError("the wave editor could not be made");
        return;
    }
    // Zooming in and out by turns keeps the view moving between two neighbouring zoom levels.
    // Steps in one direction would soon reach a limit, after which the loop would time redraws
    // without a zoom.
    bool in = true;
    for (auto _ : state) {
        const bool stepped = in ? editor.wave().zoomInHorizontally() : editor.wave().zoomOutHorizontally();
        benchmark::DoNotOptimize(stepped);
        editor.redraw();
        in = !in;
    }
    // Counted in columns, as in the plain redraw benchmark, so the difference between the two
    // results shows what the zoom step adds.
    state.SetItemsProcessed(state.iterations() * WaveEditor::kColumns);
    state.SetLabel("one step in or out, the content laid out and the view redrawn");
}
BENCHMARK(BM_WaveViewZoomStep)->Unit(benchmark::kMicrosecond);

} // namespace
