// The program controls' drawing: a 1024 x 960 window of 200 combo knobs
// (20 columns by 10 rows, each a knob with its label, value field, unit
// button and second drawing, built from the program's form resource 115),
// every knob given a new value and the window repainted as a frame's tick
// does; and the same with one knob changed per tick. Graph displays: a
// 1,000-pixel-wide graph display (a filled, anti-aliased curve) redrawn
// whole, and the flexible envelope editor with 64 points (curve, handles,
// loop and ruler) redrawn whole.
#include "ui/controls/combo_knob.h"
#include "ui/controls/graph_display.h"
#include "ui/controls/ostrel_envelope_control.h"

#include "app/program/program_ui_classes.h"
#include "app/ui_class_registry.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/resource_manager.h"
#include "ui/toolkit/toolkit.h"
#include "ui/window/picture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

class KnobWindow {
public:
    static constexpr int32_t kWidth = 1024;
    static constexpr int32_t kHeight = 960;
    static constexpr int32_t kKnobs = 200;

    KnobWindow()
    {
        started_ = QV::QGL::initToolkit(QV::QGL::kInterfaceVersion, QV::QGL::kBuildWord);
        if (!started_)
            return;
        registerProgramUiClasses();
        RegisterUiClasses();
        resources_.open(1, 1);
        manager_.setFlags(QV::QGL::FormManager::kOpenAddedForms);
        manager_.setResourceManager(&resources_);
        form_.setResourceManager(&resources_);
        form_.setSize(kWidth, kHeight);
        form_.setBackgroundMode(QV::QGL::Form::kBackgroundColour);
        form_.setBackgroundColour(0xFF101010);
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
            form_.addControl(std::move(made));
        }
        manager_.addForm(form_, -1, true);
        manager_.setWindowSize(kWidth, kHeight);
        for (ComboKnob* knob : knobs_)
            knob->setParameter(294, true);
        buffer_.resize(kWidth, kHeight, true);
        buffer_.setOpaque(1);
    }
    ~KnobWindow()
    {
        manager_.teardown();
        form_.close();
        resources_.close();
        if (started_)
            QV::QGL::exitToolkit();
    }
    bool ready() const
    {
        return started_ && resources_.isOpen() && knobs_.size() == std::size_t(kKnobs) && knobs_[0]->subForm() &&
               buffer_.pixels();
    }

    // Gives `count` knobs (from `first` on) a new value and text, then
    // repaints what they marked; answers the pixels drawn.
    int64_t changeAndRepaint(int32_t first, int32_t count, float value)
    {
        for (int32_t i = 0; i < count; ++i) {
            ComboKnob& knob = *knobs_[std::size_t((first + i) % kKnobs)];
            knob.setValue(value);
            knob.setValueText(value < 0.5f ? "-12.0 dB" : "+3.5 dB");
        }
        manager_.tick(40);
        QV::GP::Region dirty;
        manager_.collectDirtyRegion(dirty);
        const QV::GP::Rect b = dirty.bounds();
        manager_.draw(buffer_, dirty, QV::QGL::FormManager::kDrawAll);
        return int64_t(b.right - b.left) * (b.bottom - b.top);
    }

private:
    bool started_ = false;
    QV::QGL::ResourceManager resources_;
    QV::QGL::FormManager manager_;
    QV::QGL::Form form_;
    std::vector<ComboKnob*> knobs_;
    QV::UIA::Picture buffer_;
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

} // namespace
