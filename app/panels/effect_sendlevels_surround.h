#pragma once
// The send levels panels (form 12 with four destination rows, form 97 with
// eight) and the surround panner panels (form 112), each with a group and
// an instrument variant.
//
// Send levels: each row is a knob, a level meter and a caption. Every
// refresh assigns the rows again, in a fixed order, to the destinations
// that exist now: the side-chain inputs of the buses whose compressor has
// its side chain on (group panels), the insert chain's (group and bus
// panels), then the send effects. Destinations past the last row are not
// shown. The meters read the send levels collector at the reading the
// row's tag gives.
//
// Surround panner: the speaker field (the surround editor) with the
// layout's speakers and the panner's sources, the layout, mouse-mode and
// algorithm menus, the knobs and switches, and one vertical meter with two
// letter labels per output channel (16 at most). Dragging a source writes
// its position (tags 480 and 481 of that source).
//
// Both keep one meter collector for their place (FxMeterRegistration),
// moved when a refresh finds the panel re-pointed and released when the
// panel goes.
//
// Threads: GUI thread.
#include "app/panels/effect_dynamics.h"
#include "app/panels/effect_panels.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

class ComboKnob;
class LevelMeter2;
class SurroundEditor;
struct SurroundEditNotice;

namespace QV::QGL {
class LabelControl;
}

// The send levels collector's reading a row shows for the knob's tag: 0
// for 204 (and any tag not below), 1 .. 7 for 205 .. 211, 8 .. 23 for the
// bus side chains 221 .. 236, 24 for the insert chain's 237.
int32_t sendLevelMeterIndex(int32_t tag) noexcept;

class SendLevelsModuleBase : public EffectBaseModule, public FxSoundObjDef<12, 0> {
public:
    static constexpr int32_t kFormId = 12;
    static constexpr int32_t kWideFormId = 97;
    static constexpr int32_t kRows = 8;
    static constexpr int32_t kNarrowRows = 4;
    static constexpr int32_t kMeterReadings = 25;
    static constexpr std::array<int32_t, kRows> kKnobIds = {1, 2, 3, 4, 14, 13, 12, 8};
    static constexpr std::array<int32_t, kRows> kMeterIds = {200, 201, 202, 203, 204, 205, 206, 207};
    static constexpr std::array<int32_t, kRows> kCaptionIds = {18, 17, 19, 15, 20, 24, 21, 23};
    // The destinations' tags: send slot s 204 + s, bus b's side chain
    // 221 + b, the insert chain's side chain 237.
    static constexpr int32_t kFirstSendTag = 204;
    static constexpr int32_t kFirstBusSideChainTag = 221;
    static constexpr int32_t kInsertSideChainTag = 237;

    SendLevelsModuleBase();
    ~SendLevelsModuleBase() override;
    SendLevelsModuleBase(const SendLevelsModuleBase&) = delete;
    SendLevelsModuleBase& operator=(const SendLevelsModuleBase&) = delete;

    void buildForm() override;
    // Moves the collector when the panel was re-pointed, then the common
    // refresh (which assigns the rows).
    void refresh() override;
    // On the timer tick each shown row's meter reads the collector.
    bool handleEvent(int32_t code, intptr_t data) override;

    // The rows the form has (4 in form 12, 8 in form 97) and how many the
    // last refresh assigned.
    int32_t formRows() const noexcept;
    int32_t assignedRows() const noexcept { return assigned_; }
    ComboKnob* rowKnob(int32_t row) const noexcept;
    LevelMeter2* rowMeter(int32_t row) const noexcept;
    QV::QGL::LabelControl* rowCaption(int32_t row) const noexcept;
    const FxMeterKey& meterKey() const noexcept { return collector_.key(); }

protected:
    static constexpr FxKnobCaption kCaptions[] = {{1, "o"}, {2, "o"}, {3, "o"}, {4, "o"},
                                                  {14, "o"}, {13, "o"}, {12, "o"}, {8, "o"}};
    // The row knobs of the form (rows 4 to 7 only in form 97).
    std::span<const int32_t> controlIds() const override;
    std::span<const FxKnobCaption> knobCaptions() const override;
    // Form 12's edges, 23 and 21; form 97 uses those ids for row captions
    // and has no edges.
    FxEdges edgeIds() const override;
    void refreshOwn() override;

private:
    struct Destination {
        int32_t tag;
        std::string caption;
    };
    // The destinations in row order, at most `rows`.
    int32_t collectDestinations(std::array<Destination, kRows>& out, int32_t rows) const;
    void showRow(int32_t row, bool shown);
    void showModulation(bool any);

    FxMeterRegistration collector_;
    std::array<ComboKnob*, kRows> knobs_{};
    std::array<LevelMeter2*, kRows> meters_{};
    std::array<QV::QGL::LabelControl*, kRows> captions_{};
    int32_t assigned_ = 0;
};

class SendLevelsModuleGroup : public SendLevelsModuleBase {
public:
    static const char* className() noexcept { return "SendLevelsModuleGroup"; }
    static QV::QGL::Form* create();
};

class SendLevelsModuleInst : public EffectInstrumentVariant<SendLevelsModuleBase> {
public:
    static const char* className() noexcept { return "SendLevelsModuleInst"; }
    static QV::QGL::Form* create();
};

class SurPanModuleBase : public EffectBaseModule, public FxSoundObjDef<6, 0> {
public:
    static constexpr int32_t kFormId = 112;
    static constexpr int32_t kEditor = 1;
    static constexpr int32_t kMismatchLamp = 2;
    static constexpr int32_t kAngleKnob = 3;
    static constexpr int32_t kDistanceKnob = 12;
    static constexpr int32_t kXShiftKnob = 14;
    static constexpr int32_t kYShiftKnob = 15;
    static constexpr int32_t kLayoutMenu = 19;
    static constexpr int32_t kDelaySwitch = 21;
    static constexpr int32_t kOutputKnob = 24;
    static constexpr int32_t kSizeKnob = 25;
    static constexpr int32_t kLfeKnob = 26;
    static constexpr int32_t kDivergenceKnob = 30;
    static constexpr int32_t kMouseModeMenu = 34;
    static constexpr int32_t kAirSwitch = 35;
    static constexpr int32_t kDopplerSwitch = 36;
    static constexpr int32_t kOptionsSwitch = 46;
    static constexpr int32_t kAlgorithmMenu = 66;
    static constexpr int32_t kChannels = 16;
    static constexpr std::array<int32_t, kChannels> kMeterIds = {10, 13, 17, 20, 100, 23, 31, 37,
                                                                 38, 39, 40, 41, 42, 43, 44, 45};
    static constexpr std::array<int32_t, kChannels> kFirstLetterIds = {48, 49, 51, 52, 53, 54, 55, 56,
                                                                       57, 58, 59, 60, 61, 62, 63, 64};
    static constexpr std::array<int32_t, kChannels> kSecondLetterIds = {69, 77, 78, 79, 80, 81, 82, 83,
                                                                        84, 70, 71, 72, 73, 74, 75, 76};
    // The panner's parameters the panel reads beside its bound controls.
    static constexpr int32_t kSizeTag = 200;
    static constexpr int32_t kChangedTag = 465;
    static constexpr int32_t kAlgorithmTag = 473;
    static constexpr int32_t kMouseModeTag = 474;
    static constexpr int32_t kLayoutTag = 475;
    static constexpr int32_t kSpeakerXTag = 476;
    static constexpr int32_t kSpeakerYTag = 477;
    static constexpr int32_t kSpeakerKindTag = 478;
    static constexpr int32_t kSpeakerCountTag = 479;
    static constexpr int32_t kSourceXTag = 480;
    static constexpr int32_t kSourceYTag = 481;
    static constexpr int32_t kSourceCountTag = 483;
    // The low-frequency speaker, which the field does not mark.
    static constexpr int32_t kLowFrequencyKind = 1;
    // The editor's edit kinds: one source moved, all moved together (the
    // index is then the source count).
    static constexpr int32_t kOneSourceMoved = 0;
    static constexpr int32_t kAllSourcesMoved = 1;

    SurPanModuleBase();
    ~SurPanModuleBase() override;
    SurPanModuleBase(const SurPanModuleBase&) = delete;
    SurPanModuleBase& operator=(const SurPanModuleBase&) = delete;

    void buildForm() override;
    void refresh() override;
    // The editor's edits and the options button, then the common events.
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // The tick: a refresh when the panner flagged a change, the mismatch
    // lamp, the sources' live positions and the channel meters.
    bool handleEvent(int32_t code, intptr_t data) override;

    // Shows the layout's speakers (scaled by the size), the sources and the
    // size in the editor.
    void updateEditor();
    // Writes an edit of the editor into the panner's source positions; the
    // notice of a drag's end writes nothing and makes the drag an undo step.
    bool onEditorEdit(const SurroundEditNotice& edit);

    SurroundEditor* editor() const noexcept { return editor_; }
    LevelMeter2* channelMeter(int32_t channel) const noexcept;
    QV::QGL::LabelControl* letterLabel(int32_t channel, int32_t letter) const noexcept;
    const FxMeterKey& meterKey() const noexcept { return collector_.key(); }
    // The column word of a per-source or per-speaker parameter.
    int32_t channelColumn(int32_t channel) const noexcept;

protected:
    static constexpr int32_t kControls[] = {kDistanceKnob,  kDivergenceKnob, kAngleKnob,    kXShiftKnob,
                                            kYShiftKnob,    kSizeKnob,       kLfeKnob,      kOutputKnob,
                                            kLayoutMenu,    kMouseModeMenu,  kAlgorithmMenu, kDelaySwitch,
                                            kAirSwitch,     kDopplerSwitch};
    static constexpr FxKnobCaption kCaptions[] = {{kDistanceKnob, "q"}, {kDivergenceKnob, "q"}, {kAngleKnob, "O"},
                                                  {kXShiftKnob, "q"},   {kYShiftKnob, "q"},     {kSizeKnob, "q"},
                                                  {kLfeKnob, "o"},      {kOutputKnob, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
    void refreshOwn() override;
    void onControlWritten(int32_t id, intptr_t data) override;

private:
    void showLetters();
    // Ticks the layout the panner holds in the layout menu.
    void tickLayout();
    void updateMismatchLamp();
    void openOptions();

    FxMeterRegistration collector_;
    SurroundEditor* editor_ = nullptr;
    std::array<LevelMeter2*, kChannels> meters_{};
    std::array<QV::QGL::LabelControl*, kChannels> firstLetters_{};
    std::array<QV::QGL::LabelControl*, kChannels> secondLetters_{};
};

class SurPanModuleGroup : public SurPanModuleBase {
public:
    static const char* className() noexcept { return "SurPanModuleGroup"; }
    static QV::QGL::Form* create();
};

class SurPanModuleInst : public EffectEdgedInstrument<SurPanModuleBase, 86, 87> {
public:
    static const char* className() noexcept { return "SurPanModuleInst"; }
    static QV::QGL::Form* create();
};
