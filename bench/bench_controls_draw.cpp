// The program controls' drawing: a 1024 x 960 window of 200 combo knobs
// (20 columns by 10 rows, each a knob with its label, value field, unit
// button and second drawing, built from the program's form resource 115),
// every knob given a new value and the window repainted as a frame's tick
// does; and the same with one knob changed per tick. Then the second layer's
// controls: a 10,000-line script in the multi-line text edit scrolled page by
// page, and 64 level meters ticked and repainted. Graph displays: a
// 1,000-pixel-wide graph display (a filled, anti-aliased curve) redrawn whole,
// and the flexible envelope editor with 64 points (curve, handles, loop and
// ruler) redrawn whole. The mapping editor's canvas: a 1,280 x 800 zone map
// of 1,000 zones in 8 groups painted whole, and a band-selection move over
// them. The sample editor's wave display over a 10-minute stereo 48 kHz
// sample: 1,600 columns of the whole sample repainted, with the engine's
// last-request cache emptied first and kept, and a scrolled repaint of 200
// columns at 100 frames a pixel.
#include "ui/controls/combo_knob.h"
#include "ui/controls/graph_display.h"
#include "ui/controls/level_meter.h"
#include "ui/controls/multi_line_text_edit.h"
#include "ui/controls/ostrel_envelope_control.h"
#include "ui/controls/mapping_edit_ops.h"
#include "ui/controls/sample_edit_ops.h"
#include "ui/controls/wave_form_display.h"
#include "ui/controls/zone_map.h"

#include "bench_engine.h"
#include "bench_program_forms.h"
#include "bench_shared_sample.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"

#include "app/program/program_ui_classes.h"
#include "app/ui_class_registry.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/resource_manager.h"
#include "ui/toolkit/toolkit.h"
#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The toolkit started with the program's classes and resource set 1, one
// form of a size in a form manager, and an opaque buffer the manager's
// repaint draws into.
class ControlsWindow {
public:
    ControlsWindow(int32_t width, int32_t height) : width_(width), height_(height)
    {
        started_ = bench::startProgramToolkit(resources_, manager_);
        if (!started_)
            return;
        form_.setResourceManager(&resources_);
        form_.setSize(width, height);
        form_.setBackgroundMode(QV::QGL::Form::kBackgroundColour);
        form_.setBackgroundColour(0xFF101010);
        buffer_.resize(width, height, true);
        buffer_.setOpaque(1);
    }
    ~ControlsWindow()
    {
        manager_.teardown();
        form_.close();
        resources_.close();
        if (started_)
            QV::QGL::exitToolkit();
    }
    bool ready() const { return started_ && resources_.isOpen() && buffer_.pixels(); }
    QV::QGL::Form& form() noexcept { return form_; }
    // Shows the form once its controls are added.
    void show()
    {
        manager_.addForm(form_, -1, true);
        manager_.setWindowSize(width_, height_);
    }
    // A tick of the form manager (its timers), then the repaint of what was
    // marked; answers the pixels of the repainted area.
    int64_t tickAndRepaint(int32_t ms = 40)
    {
        manager_.tick(ms);
        QV::GP::Region dirty;
        manager_.collectDirtyRegion(dirty);
        const QV::GP::Rect b = dirty.bounds();
        manager_.draw(buffer_, dirty, QV::QGL::FormManager::kDrawAll);
        return int64_t(b.right - b.left) * (b.bottom - b.top);
    }

private:
    int32_t width_;
    int32_t height_;
    bool started_ = false;
    QV::QGL::ResourceManager resources_;
    QV::QGL::FormManager manager_;
    QV::QGL::Form form_;
    QV::UIA::Picture buffer_;
};

class KnobWindow {
public:
    static constexpr int32_t kWidth = 1024;
    static constexpr int32_t kHeight = 960;
    static constexpr int32_t kKnobs = 200;

    KnobWindow()
    {
        if (!window_.ready())
            return;
        for (int32_t i = 0; i < kKnobs; ++i) {
            std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl("ComboKnob");
            auto* knob = dynamic_cast<ComboKnob*>(made.get());
            if (!knob)
                return;
            const int32_t x = 4 + (i % 20) * 51;
            const int32_t y = 4 + (i / 20) * 95;
            knob->setId(i + 1);
            knob->setRect({x, y, x + 50, y + 78});
            knob->setFormClassName("ComboKnobSubForm");
            knob->setFormId(ComboKnobSubForm::kFormId);
            knobs_.push_back(knob);
            window_.form().addControl(std::move(made));
        }
        window_.show();
        for (ComboKnob* knob : knobs_)
            knob->setParameter(294, true);
    }
    bool ready() const { return window_.ready() && knobs_.size() == std::size_t(kKnobs) && knobs_[0]->subForm(); }

    // Gives `count` knobs (from `first` on) a new value and text, then
    // repaints what they marked; answers the pixels drawn.
    int64_t changeAndRepaint(int32_t first, int32_t count, float value)
    {
        for (int32_t i = 0; i < count; ++i) {
            ComboKnob& knob = *knobs_[std::size_t((first + i) % kKnobs)];
            knob.setValue(value);
            knob.setValueText(value < 0.5f ? "-12.0 dB" : "+3.5 dB");
        }
        return window_.tickAndRepaint();
    }

private:
    ControlsWindow window_{kWidth, kHeight};
    std::vector<ComboKnob*> knobs_;
};

// Each iteration moves all 200 knobs (alternately to 0.2 and 0.8) and
// repaints them: items are knobs redrawn.
void BM_TwoHundredKnobsRedrawnAfterAValueChange(benchmark::State& state)
{
    KnobWindow window;
    if (!window.ready()) {
        state.SkipWithError("the toolkit, resource set 1 or the knob's form is missing");
        return;
    }
    window.changeAndRepaint(0, KnobWindow::kKnobs, 0.5f);
    int64_t pixels = 0;
    bool up = false;
    for (auto _ : state) {
        up = !up;
        pixels += window.changeAndRepaint(0, KnobWindow::kKnobs, up ? 0.8f : 0.2f);
    }
    state.SetItemsProcessed(state.iterations() * KnobWindow::kKnobs);
    state.counters["pixels_per_frame"] = benchmark::Counter(double(pixels) / double(state.iterations()));
    state.SetLabel("200 knobs of form 115, all changed per frame");
}
BENCHMARK(BM_TwoHundredKnobsRedrawnAfterAValueChange)->Unit(benchmark::kMillisecond);

// One knob changed per tick among the 200.
void BM_OneOfTwoHundredKnobsPerTick(benchmark::State& state)
{
    KnobWindow window;
    if (!window.ready()) {
        state.SkipWithError("the toolkit, resource set 1 or the knob's form is missing");
        return;
    }
    window.changeAndRepaint(0, KnobWindow::kKnobs, 0.5f);
    int32_t next = 0;
    bool up = false;
    for (auto _ : state) {
        up = next == 0 ? !up : up;
        window.changeAndRepaint(next, 1, up ? 0.8f : 0.2f);
        next = (next + 1) % KnobWindow::kKnobs;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("1 of 200 knobs changed per tick");
}
BENCHMARK(BM_OneOfTwoHundredKnobsPerTick)->Unit(benchmark::kMicrosecond);

// --- Graph displays -------------------------------------------------------------------------

void BM_GraphDisplayRedraw1000(benchmark::State& state)
{
    GraphDisplay display;
    display.setRect({0, 0, 1000, 200});
    // Two periods of a sine, five sub-samples a pixel.
    for (int32_t i = 0; i < display.valueCount(); ++i)
        display.setValue(i, float(0.5 + 0.45 * std::sin(i * 2.0 * 3.14159265358979 * 2.0 / display.valueCount())),
                         false);
    QV::UIA::Picture picture;
    picture.resize(1000, 201, true);
    picture.setOpaque(1);
    for (auto _ : state) {
        picture.fill(0xFF202326u);
        benchmark::DoNotOptimize(display.drawPlot(picture));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetLabel("pixel columns");
}
BENCHMARK(BM_GraphDisplayRedraw1000);

void BM_OstrelEnvelopeRedraw64Points(benchmark::State& state)
{
    OstrelEnvelopeControl envelope;
    envelope.setRect({0, 0, 1000, 200});
    envelope.setModeFlags(OstrelEnvelopeControl::kRulerBelow | OstrelEnvelopeControl::kLoopDisplay |
                          OstrelEnvelopeControl::kWrapStart);
    envelope.setPointLimits(3, 64);
    envelope.setSlopeRange(0.05f, 0.999f);
    envelope.layout();
    for (int32_t i = 0; i < 64; ++i)
        envelope.insertPoint(i, {50.0f, float(0.5 + 0.4 * std::sin(i * 0.7)), float(0.1 + 0.8 * ((i * 37) % 64) / 64.0), 0});
    envelope.setLoopStart(10);
    envelope.setLoopEnd(40);
    envelope.zoomToFit();
    QV::UIA::Picture picture;
    picture.resize(1000, 200, true);
    picture.setOpaque(1);
    for (auto _ : state) {
        picture.fill(0xFF202326u);
        envelope.draw(picture);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("redraws");
}
BENCHMARK(BM_OstrelEnvelopeRedraw64Points);
// --- The second layer: the script editor and the meters ---------------------------------

// A script of `lines` lines: statements, comments in braces, some spanning
// lines, and tab indents.
std::string scriptText(int32_t lines)
{
    std::string text;
    char line[96];
    for (int32_t i = 0; i < lines; ++i) {
        if (i % 50 == 0)
            std::snprintf(line, sizeof line, "{ section %d of the script,\n", i / 50);
        else if (i % 50 == 1)
            std::snprintf(line, sizeof line, "  its comment goes on here }\n");
        else
            std::snprintf(line, sizeof line, "\tdeclare $value_%d := %d { note %d }\n", i, i * 7, i % 13);
        text += line;
    }
    return text;
}

// Each iteration scrolls a 600 x 400 editor holding a 10,000-line script by
// one page (back to the top after the last) and repaints it: items are
// pages drawn.
void BM_TenThousandLineScriptScrolledPageByPage(benchmark::State& state)
{
    ControlsWindow window(640, 420);
    if (!window.ready()) {
        state.SkipWithError("the toolkit or resource set 1 is missing");
        return;
    }
    auto made = std::make_unique<MultiLineTextEdit>();
    MultiLineTextEdit& editor = *made;
    editor.setRect({10, 10, 610, 410});
    window.form().addControl(std::move(made));
    window.show();
    editor.setText(scriptText(10000));
    if (editor.lineCount() != 10001) {
        state.SkipWithError("the script did not split into its lines");
        return;
    }
    window.tickAndRepaint();
    const int32_t page = editor.clientRect().height();
    int64_t pixels = 0;
    for (auto _ : state) {
        if (!editor.scrollBy(0, -page))
            editor.scrollTo({0, 0});
        pixels += window.tickAndRepaint(0);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels_per_page"] = benchmark::Counter(double(pixels) / double(state.iterations()));
    state.SetLabel("10,000 lines, one page scrolled and drawn per iteration");
}
BENCHMARK(BM_TenThousandLineScriptScrolledPageByPage)->Unit(benchmark::kMicrosecond);

// Each iteration gives 64 vertical meters (8 x 100 pixels) a new level,
// runs their tick and repaints what changed: items are meters ticked.
void BM_SixtyFourMetersTicked(benchmark::State& state)
{
    constexpr int32_t kMeters = 64;
    ControlsWindow window(16 + kMeters * 12, 120);
    if (!window.ready()) {
        state.SkipWithError("the toolkit or resource set 1 is missing");
        return;
    }
    std::vector<LevelMeter2*> meters;
    for (int32_t i = 0; i < kMeters; ++i) {
        auto made = std::make_unique<LevelMeter2>();
        made->setId(i + 1);
        made->setRect({8 + i * 12, 10, 16 + i * 12, 110});
        made->setVertical(true);
        meters.push_back(made.get());
        window.form().addControl(std::move(made));
    }
    window.show();
    window.tickAndRepaint();
    int64_t pixels = 0;
    int32_t step = 0;
    for (auto _ : state) {
        ++step;
        for (int32_t i = 0; i < kMeters; ++i) {
            // A level that rises and falls at each meter's own pace, clipping
            // now and then.
            const int32_t phase = (step * (i % 7 + 1)) % 40;
            meters[std::size_t(i)]->setTarget(float(phase < 20 ? phase : 40 - phase) / 19.0f);
            if (phase == 19)
                meters[std::size_t(i)]->signalClip();
        }
        pixels += window.tickAndRepaint(LevelMeter2::kTickMs);
    }
    state.SetItemsProcessed(state.iterations() * kMeters);
    state.counters["pixels_per_tick"] = benchmark::Counter(double(pixels) / double(state.iterations()));
    state.SetLabel("64 meters ticked and repainted per iteration");
}
BENCHMARK(BM_SixtyFourMetersTicked)->Unit(benchmark::kMicrosecond);

// --- The mapping editor's canvas -------------------------------------------------------

// 1,000 zones in 8 groups of an instrument at address 0, sharing one
// in-memory sample, each a few keys wide in one of four velocity layers,
// every other one selected; a 1,280 x 800 zone map bound to it.
class MappedInstrument {
public:
    static constexpr int32_t kZones = 1000;
    static constexpr int32_t kGroups = 8;

    MappedInstrument() : engine_(bench::sharedEngine(1))
    {
        program_ = engine_.rack().createInstrument(0);
        if (!program_)
            return;
        for (int32_t g = 0; g < kGroups; ++g)
            program_->addGroup(-1, nullptr, true);
        for (int32_t z = 0; z < kZones; ++z) {
            BZone& zone = *program_->zone(program_->addZone(z % kGroups, nullptr));
            zone.lowKey = int16_t((z * 7) % 124);
            zone.highKey = int16_t(zone.lowKey + 3);
            zone.lowVelocity = int16_t(1 + (z % 4) * 32);
            zone.highVelocity = int16_t(std::min(127, zone.lowVelocity + 31));
            zone.fadeLowKey = int16_t(z % 3 == 0 ? 1 : 0);
            zone.attachSample(loader_.item());
            zone.editorState.selected = z % 2 == 0;
        }
        program_->editor.masterZoneIdx = 0;
        map_.setRect({0, 0, 1280, 800});
        map_.bind(this, &engineOf, &instrumentOf);
        map_.setEditOps(&engineMappingEditOps());
        picture_.resize(1280, 800, true);
        picture_.setOpaque(1);
    }
    ~MappedInstrument() { engine_.rack().removeInstrument(0); }
    bool ready() const { return program_ && picture_.pixels(); }
    ZoneMap& map() noexcept { return map_; }
    QV::UIA::Picture& picture() noexcept { return picture_; }

private:
    static BEngine* engineOf(void* context) { return &static_cast<MappedInstrument*>(context)->engine_; }
    static int32_t instrumentOf(void*) { return 0; }

    BEngine& engine_;
    const bench::SharedSample loader_;
    BProgram* program_ = nullptr;
    ZoneMap map_;
    QV::UIA::Picture picture_;
};

void BM_ZoneMapPaintThousandZones(benchmark::State& state)
{
    MappedInstrument mapped;
    if (!mapped.ready()) {
        state.SkipWithError("the instrument could not be made");
        return;
    }
    for (auto _ : state) {
        mapped.picture().fill(0xFF202326u);
        mapped.map().draw(mapped.picture());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MappedInstrument::kZones);
    state.SetLabel("zones painted, 1,280 x 800");
}
BENCHMARK(BM_ZoneMapPaintThousandZones)->Unit(benchmark::kMillisecond);

// Each iteration is one pointer move of a band that grows from the map's
// top-left corner across the zones and back: items are moves.
void BM_ZoneMapBandMoveOverThousandZones(benchmark::State& state)
{
    MappedInstrument mapped;
    if (!mapped.ready()) {
        state.SkipWithError("the instrument could not be made");
        return;
    }
    ZoneMap& map = mapped.map();
    // A press above every zone's top starts the band.
    QV::UIA::MouseButtonEventData press{1279, 0, 0, QV::UIA::MouseButton::Left, QV::UIA::kMousePress};
    map.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    if (!map.banding()) {
        state.SkipWithError("no band started");
        return;
    }
    int32_t step = 0;
    for (auto _ : state) {
        step = (step + 7) % 1280;
        QV::UIA::MouseEventData move{1279 - step, step * 800 / 1280, 0};
        map.handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("band moves over 1,000 zones");
}
BENCHMARK(BM_ZoneMapBandMoveOverThousandZones)->Unit(benchmark::kMicrosecond);
// --- The wave display -----------------------------------------------------------------------

// An instrument of the shared engine with one zone playing a 10-minute
// stereo 48 kHz sample of a 1 kHz tone, current in the editor; a wave
// display bound to it.
class TenMinuteWave {
public:
    static constexpr int32_t kRate = 48000;
    static constexpr int32_t kFrames = 10 * 60 * kRate;
    // Rack slot 1: the zone map's instrument has slot 0.
    static constexpr int32_t kAddress = 128;

    TenMinuteWave() : engine_(bench::sharedEngine(1))
    {
        program_ = engine_.rack().createInstrument(kAddress);
        if (!program_ || program_->addGroup(-1, nullptr, false) != 0 || program_->addZone(0, nullptr) != 0)
            return;
        zone_ = program_->zone(0);
        sample_ = BSamplePoolItem::create(BPath("/bench/ten_minutes.wav"));
        if (!sample_ || sample_->createAudio(2, 16, kRate, kFrames) != 0)
            return;
        zone_->purgedShared = true;
        zone_->attachSample(sample_);
        auto* data = static_cast<int16_t*>(sample_->audio.data());
        for (int32_t f = 0; f < kFrames; ++f)
            data[2 * f] = data[2 * f + 1] = int16_t(16000.0 * std::sin(2.0 * 3.14159265358979 * 1000.0 * f / kRate));
        program_->editor.masterZoneIdx = 0;
        installSampleEditOps(&engineSampleEditOps());
        display_.binding.context = this;
        display_.binding.engine = [](void* c) { return &static_cast<TenMinuteWave*>(c)->engine_; };
        display_.binding.address = [](void*) { return kAddress; };
        display_.waveAreaHeight = 200;
        picture_.resize(1600, 200, true);
        picture_.setOpaque(1);
        ready_ = true;
    }
    // The instrument leaves the shared engine while the sample it plays is
    // still alive; the engine itself goes only at the program's exit.
    ~TenMinuteWave()
    {
        if (program_)
            engine_.rack().removeInstrument(kAddress);
    }
    TenMinuteWave(const TenMinuteWave&) = delete;
    TenMinuteWave& operator=(const TenMinuteWave&) = delete;
    bool ready() const { return ready_ && picture_.pixels(); }
    // Paints `width` columns from pixel `first` at `zoom` frames a pixel.
    void paint(int32_t first, int32_t width, int32_t zoom, bool cached)
    {
        zone_->editorState.zoomScaleX = zoom;
        display_.setRect({-first, 0, -first + std::max(1600, (kFrames + zoom - 1) / zoom), 200});
        if (display_.dataWidth() != width)
            display_.setDataWidth(width);
        if (!cached)
            engine_.zoneOverviewCache.clear();
        picture_.setClipRect({0, 0, width, 200});
        picture_.fill(0xFF202326u);
        display_.draw(picture_);
    }

private:
    BEngine& engine_;
    BProgram* program_ = nullptr;
    BZone* zone_ = nullptr;
    BSamplePoolItem* sample_ = nullptr;
    WaveFormDisplay display_;
    QV::UIA::Picture picture_;
    bool ready_ = false;
};

TenMinuteWave& tenMinuteWave()
{
    // Made once for the benchmarks that share it (ten minutes of audio),
    // after the shared engine, so it is destroyed before that engine.
    static TenMinuteWave wave;
    return wave;
}

// The whole sample over 1,600 columns (18,000 frames a pixel); argument 1
// keeps the engine's cache of the last request, 0 empties it each time.
void BM_WaveDisplayWholeSample1600(benchmark::State& state)
{
    TenMinuteWave& wave = tenMinuteWave();
    if (!wave.ready()) {
        state.SkipWithError("no sample memory");
        return;
    }
    const bool cached = state.range(0) != 0;
    for (auto _ : state) {
        wave.paint(0, 1600, TenMinuteWave::kFrames / 1600, cached);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1600);
    state.SetLabel(cached ? "pixel columns, cached" : "pixel columns");
}
BENCHMARK(BM_WaveDisplayWholeSample1600)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 200 columns at 100 frames a pixel, scrolled 200 columns on each time.
void BM_WaveDisplayScrolled200(benchmark::State& state)
{
    TenMinuteWave& wave = tenMinuteWave();
    if (!wave.ready()) {
        state.SkipWithError("no sample memory");
        return;
    }
    int32_t first = 0;
    for (auto _ : state) {
        wave.paint(first, 200, 100, false);
        first = (first + 200) % (TenMinuteWave::kFrames / 100 - 200);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 200);
    state.SetLabel("pixel columns");
}
BENCHMARK(BM_WaveDisplayScrolled200)->Unit(benchmark::kMicrosecond);

} // namespace
