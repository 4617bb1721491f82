#pragma once
// The convolution panel (IRCModule, form 75): a send effect panel that
// shows the impulse file's name, length, bit depth and channel count, the
// impulse's wave (IRWaveFormForm, form 92, in the IRWaveFormSubFormCtrl
// control 66) with its volume envelope over it, the early-reflection and
// late-reverb tone sets on the same three knobs, the latency and
// sample-rate menus, and the return, dry and wet controls. Impulse files
// come from drops on the wave, and from the previous and next buttons,
// which step through the sample files of the impulse's folder.
//
// The panel holds no copy of the impulse: its texts, menus and overview
// are read from the engine on every refresh.
//
// Threads: GUI thread.
#include "app/panels/effect_panels.h"
#include "app/panels/wave_zoom.h"

#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/sub_form_control.h"

#include <array>
#include <cstdint>
#include <string>

class IREnvelope;
class IRCModule;
class SimpleWaveFormDisplay;
namespace QV::QGL {
class LabelControl;
}
namespace QV::UIA {
class DragDropData;
}

// The wave and the envelope editor laid over it, as high as the view
// above the always-shown horizontal scroll bar and as wide as the view
// times the zoom multiplier (1 .. 32, doubled or halved a step; Ctrl and
// the wheel step it). The content scrolls horizontally only.
class IRWaveFormForm : public QV::QGL::ScrollableForm, public QV::QGL::ControlListener, public PaneZoom {
public:
    static constexpr int32_t kMaxZoom = 32;
    static constexpr int32_t kFormId = 92;
    static constexpr int32_t kWaveDisplay = 49;
    static constexpr int32_t kEnvelopeEditor = 55;
    // The envelope editor's levels are 0 .. 1 for -96 .. 0 dB.
    static constexpr float kEnvelopeRangeDb = 96.0f;

    static const char* className() noexcept { return "IRWaveFormForm"; }
    static QV::QGL::Form* create();

    void open() override { buildForm(); }
    void buildForm();
    void setSize(int32_t width, int32_t height) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // One step each: false at 1 or 32, without an impulse, or in a view
    // with no width. The relative scroll position is kept.
    bool zoomOutHorizontally() override;
    bool zoomInHorizontally() override;
    int32_t zoomMultiplier() const noexcept { return zoom_; }

    void setPanel(IRCModule* panel) noexcept { panel_ = panel; }
    IRCModule* panel() const noexcept { return panel_; }
    SimpleWaveFormDisplay* wave() const noexcept { return wave_; }
    IREnvelope* envelope() const noexcept { return envelope_; }
    // Reads the overview of the panel's impulse, one pair per pixel column
    // of the wave display, and its marker.
    void refreshWave();
    // The panel's effect plays its impulse reversed: the split marker then
    // stands as far from the display's end as the split lies from the
    // file's start.
    bool playsReversed() const;
    // The output section's scroll-bar pictures.
    void useOutputSectionPictures();

private:
    void placeDisplays();
    bool setZoom(int32_t multiplier);

    IRCModule* panel_ = nullptr;
    int32_t zoom_ = 1;
    SimpleWaveFormDisplay* wave_ = nullptr;
    IREnvelope* envelope_ = nullptr;
    bool built_ = false;
};

class IRWaveFormSubFormCtrl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "IRWaveFormSubFormCtrl"; }
    static QV::QGL::Control* create();

    IRWaveFormForm* waveForm() const noexcept { return dynamic_cast<IRWaveFormForm*>(embeddedForm()); }
    // The embedded form takes the control's size.
    void setRect(const QV::GP::Rect& rect) override;
};

class IRCModule : public SendEffectModule, public FxSoundObjDef<33, 0> {
public:
    static constexpr int32_t kFormId = 75;
    static constexpr int32_t kMismatchLabel = 1;
    static constexpr int32_t kHiddenLabel = 2;
    static constexpr int32_t kHighPassKnob = 3;
    static constexpr int32_t kLatencyMenu = 7;
    static constexpr int32_t kSampleRateMenu = 8;
    static constexpr int32_t kLowPassKnob = 12;
    static constexpr int32_t kPreDelayKnob = 14;
    static constexpr int32_t kAutoGainSwitch = 21;
    static constexpr int32_t kEarlySwitch = 24;
    static constexpr int32_t kLateSwitch = 25;
    static constexpr int32_t kSizeKnob = 30;
    static constexpr int32_t kNameLabel = 31;
    static constexpr int32_t kEnvelopeSwitch = 36;
    static constexpr int32_t kLengthLabel = 39;
    static constexpr int32_t kPreviousSwitch = 44;
    static constexpr int32_t kBitsLabel = 45;
    static constexpr int32_t kNextSwitch = 47;
    static constexpr int32_t kReturnKnobId = 48;
    static constexpr int32_t kReverseSwitch = 51;
    static constexpr int32_t kPlaceholderLabel = 54;
    static constexpr int32_t kWaveSubForm = 66;
    static constexpr int32_t kChannelsLabel = 80;

    // The tone knobs' tags (size, low pass, high pass) of each set.
    static constexpr std::array<int32_t, 3> kEarlyTags = {286, 287, 288};
    static constexpr std::array<int32_t, 3> kLateTags = {289, 290, 291};
    static constexpr int32_t kReverseTag = 493;
    static constexpr int32_t kCrossoverTag = 494;
    static constexpr int32_t kNoCompensationTag = 495;
    static constexpr int32_t kEnvelopeOnTag = 497;
    static constexpr int32_t kDivisorTag = 498;
    static constexpr int32_t kLatencyTag = 499;
    static constexpr int32_t kPreserveLengthTag = 500;
    static constexpr int32_t kImpulseChangedTag = 501;
    // Menu ids: "preserve length" and "disable compensation".
    static constexpr int32_t kPreserveLengthId = 9;
    static constexpr int32_t kNoCompensationId = -2;
    static constexpr std::array<float, 9> kDivisors = {1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 4.0f, 6.0f, 8.0f, -1.0f};
    static constexpr std::array<int32_t, 6> kLatencies = {0, 64, 128, 256, 512, 1024};
    // Ticks the mouse rests on the name before its path shows.
    static constexpr int32_t kHintTicks = 14;

    static const char* className() noexcept { return "IRCModule"; }
    static QV::QGL::Form* create();

    IRCModule();
    void buildForm() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    // Its presets carry the impulse file: their save offers the sample
    // options.
    bool presetsCanHoldSamples() const override { return true; }

    // The length label's text for `frames` at `rate`: "%.1fms" below half a
    // second, "%.2fs" below a minute, else "%dm%.1fs".
    static std::string lengthText(int64_t frames, int32_t rate);
    // Binds the three tone knobs to the early (true) or late set and shows
    // it.
    void showToneSet(bool early);
    bool showsEarlySet() const noexcept { return early_; }
    // The first sample file the drag carries (a file list, else the
    // browser's sample items); with `testOnly` false it becomes the
    // impulse. True when one was found (and, dropping, loaded).
    bool acceptSampleDrop(const QV::UIA::DragDropData& drag, bool testOnly);
    // The file the panel shows: the effect's loaded impulse, else the
    // block's file that could not be loaded; empty for none.
    BPath shownImpulsePath() const;
    // The shown impulse's length in seconds (0 unknown), for the marker.
    double impulseSeconds() const noexcept { return seconds_; }
    int32_t hintCounter() const noexcept { return hintCounter_; }
    IRWaveFormForm* waveForm() const;
    // An edit of the impulse, its envelope, crossover or menus through
    // control `controlId` of form `formId`, which the value writes do not
    // record: marks the instrument changed and keeps the edit as an undo
    // step.
    void impulseEdited(int32_t formId, int32_t controlId);

protected:
    static constexpr int32_t kControls[] = {kPreDelayKnob,   kSizeKnob,      kLowPassKnob,   kHighPassKnob,
                                            kAutoGainSwitch, kEnvelopeSwitch, kReverseSwitch, kReturnKnobId,
                                            kDryFader,       kWetFader};
    // The pre-delay in ms, the size in % and the two tone filters in Hz.
    static constexpr FxKnobCaption kCaptions[] = {
        {kPreDelayKnob, "s"}, {kSizeKnob, "q"}, {kLowPassKnob, "p"}, {kHighPassKnob, "p"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
    void refreshOwn() override;
    void onControlWritten(int32_t id, intptr_t data) override;

private:
    void refreshLabels();
    void rebuildMenus();
    void refreshMenuMarks();
    void refreshEnvelope();
    // The latency menu writes its latency or the compensation switch, the
    // sample-rate menu its divisor or "preserve length".
    void writeMenuPick(int32_t menuId);
    void hideHint();
    QV::QGL::LabelControl* label(int32_t id) const;

    bool early_ = false;
    int32_t hintCounter_ = 0;
    double seconds_ = 0.0;
};
