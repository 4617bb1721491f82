#pragma once
// The master panel (form resource 37, class "MasterModule"), created by the
// rack container inside its "MasterModuleSubFormControl": the engine-wide
// controls.
// - Master volume: a knob over -36 .. +36 dB and a dB field. The panel's dB
//   are 6 per doubling: dB = 6 log2(gain).
// - Master tune: a knob over a whole tone around A = 440 Hz and a Hz field
//   (391.995 .. 493.883 Hz).
// - Tempo (20 .. 400 BPM): a field, tap tempo, following an external MIDI
//   clock, and the own transport's rewind and play (both off while
//   following).
// - The metronome with its volume and beat indicator, and the reference
//   tone with its note (24 .. 120) and volume; the two volumes are shown
//   in percent of the -36 .. +36 dB range.
// The values live in the engine and in the preferences the next start
// reads ("masterVolume", "masterTune", "masterTempo", "refTone",
// "refToneVolume", "metronomeVolume", "syncToExtTempo").
//
// Its host forwards the update tick (event 2); the tick follows the
// transport, the beat and the engine's tempo, and is skipped while the
// panel is hidden.
//
// Threads: GUI thread.

#include "app/module.h"

#include "ui/mainwindow/main_window_engine_ops.h"

#include <array>
#include <cstdint>
#include <string>

class ComboKnob;
class ParameterValueEdit;
class TimerTickRelay;
namespace QV::QGL {
class LabelControl;
class SwitchControl;
class TextEditControl;
class ValueEditControl;
} // namespace QV::QGL

class MasterModule : public Module {
public:
    static constexpr int32_t kFormId = 37;
    enum ControlId : int32_t {
        kTap = 1,
        kBeatIndicator = 2,
        kTempo = 3,
        kReferenceTone = 4,
        kNextNote = 5,
        kPreviousNote = 6,
        kSyncState = 7,
        kTuneText = 8,
        kVolumeText = 9,
        kMetronomeVolume = 10,
        kReferenceVolume = 11,
        kMetronome = 12,
        kTuneKnob = 13,
        kReferenceNote = 14,
        kVolumeKnob = 15,
        kExternalSync = 18,
        kRewind = 23,
        kPlay = 24,
    };
    // Tap tempo: the intervals averaged (ms, newest first), and the pause
    // after which a tap starts a new measurement.
    static constexpr int32_t kTapIntervals = 5;
    static constexpr int64_t kTapPauseMs = 3500;
    static constexpr float kMinTempo = 20.0f;
    static constexpr float kMaxTempo = 400.0f;
    static constexpr int32_t kLowestNote = 24;
    static constexpr int32_t kHighestNote = 120;
    static constexpr double kDecibelRange = 36.0;
    // The clock-state label's frames: an external clock arrives, or none.
    static constexpr int32_t kClockFrame = 1;
    static constexpr int32_t kNoClockFrame = 6;
    static constexpr int32_t kTickMilliseconds = 40;

    static const char* className() noexcept { return "MasterModule"; }
    static QV::QGL::Form* create();

    MasterModule();
    void buildForm() override;
    void refresh() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // The engine operations (null: the real ones over the bound engine).
    void setEngineOps(MainWindowEngineOps* ops) noexcept { ops_ = ops ? ops : &engineOps_; }
    // A tap at the GUI clock's time (currentClock).
    void tap();
    const std::array<int32_t, kTapIntervals>& tapHistory() const noexcept { return tapHistory_; }

    ComboKnob* volumeKnob() const noexcept { return volumeKnob_; }
    ComboKnob* tuneKnob() const noexcept { return tuneKnob_; }
    QV::QGL::TextEditControl* volumeText() const noexcept { return volumeText_; }
    QV::QGL::TextEditControl* tuneText() const noexcept { return tuneText_; }
    QV::QGL::ValueEditControl* tempoEdit() const noexcept { return tempo_; }
    QV::QGL::ValueEditControl* noteEdit() const noexcept { return note_; }
    QV::QGL::ValueEditControl* metronomeVolumeEdit() const noexcept { return metronomeVolume_; }
    QV::QGL::ValueEditControl* referenceVolumeEdit() const noexcept { return referenceVolume_; }
    QV::QGL::SwitchControl* switchControl(int32_t id) const noexcept;
    QV::QGL::LabelControl* syncState() const noexcept { return syncState_; }

    // The mappings between the stored values and the controls.
    // Knob 0 .. 1 to a gain of -36 .. +36 dB, and back (clamped).
    static float volumeKnobGain(double knob) noexcept;
    static double volumeKnobPosition(float gain) noexcept;
    // Knob 0 .. 1 to a tune factor of -1/6 .. +1/6 octave, and back.
    static float tuneKnobFactor(double knob) noexcept;
    static double tuneKnobPosition(float factor) noexcept;
    // A volume edit's value of `maximum` to a gain over -36 .. +36 dB, and
    // back (rounded to the edit's steps).
    static float editGain(double value, double maximum) noexcept;
    static double editValue(float gain, double maximum) noexcept;
    // The field texts read as numbers ("abc" reads 0), clamped: Hz to a tune
    // factor, dB to a gain.
    static float tuneFromText(const std::string& text) noexcept;
    static float volumeFromText(const std::string& text) noexcept;

private:
    void setReferenceNote(int32_t note);
    void showEnabledState(bool sync);
    void tick();

    EngineMainWindowOps engineOps_;
    MainWindowEngineOps* ops_ = &engineOps_;
    std::array<int32_t, kTapIntervals> tapHistory_{};
    int64_t lastTapMs_ = 0;
    ComboKnob* volumeKnob_ = nullptr;
    ComboKnob* tuneKnob_ = nullptr;
    QV::QGL::TextEditControl* volumeText_ = nullptr;
    QV::QGL::TextEditControl* tuneText_ = nullptr;
    QV::QGL::ValueEditControl* tempo_ = nullptr;
    QV::QGL::ValueEditControl* note_ = nullptr;
    QV::QGL::ValueEditControl* metronomeVolume_ = nullptr;
    QV::QGL::ValueEditControl* referenceVolume_ = nullptr;
    QV::QGL::LabelControl* syncState_ = nullptr;
    TimerTickRelay* relay_ = nullptr;
};
