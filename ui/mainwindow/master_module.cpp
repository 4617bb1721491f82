/*
 * Turns events of the master panel's controls into calls on ops_ and writes to gPreferences, then
 * shows the resulting state again. buildForm() has to run first: it binds the controls and caches
 * pointers to them, which stay null for a control the form lacks, so the code tests them before
 * use. onControlEvent() applies a user's change and in many cases ends in refresh(), which reloads
 * the controls from ops_ and gPreferences. tick() follows what changes without the user. The
 * static mappings convert between knob positions, edit values, field texts, gains and tune
 * factors.
 */
#include "ui/mainwindow/master_module.h"

#include "ui/controls/combo_knob.h"
#include "ui/controls/timer_tick_relay.h"

#include "engine/settings/preferences.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/value_edit_control.h"

#include "varave/gp/clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr int32_t kValueChanged = 100001;
// With exactly 6 dB to a doubling, the range ends are powers of two: +36 dB is a gain of 2^6 = 64
// and -36 dB is 1/64.
constexpr double kDecibelsPerDoubling = 6.0;
// The tune knob: a fine, even resolution over its whole tone.
constexpr double kTuneKnobDefault = 0.5;
// The knob spans a third of an octave, 400 cents, so 2400 steps put six on each cent.
constexpr int32_t kTuneKnobSteps = 2400;
constexpr double kTuneKnobFine = 0.01;
constexpr double kVolumeKnobDefault = 0.5;
constexpr double kConcertPitch = 440.0;

// A gain of 0.5 gives -6. A gain of 0 gives minus infinity, so the callers clamp what they get
// from this before showing it.
double decibels(float gain) noexcept { return kDecibelsPerDoubling * std::log2(double(gain)); }
float gainOf(double dB) noexcept { return float(std::exp2(dB / kDecibelsPerDoubling)); }

// The field's text as a number: what a C reader takes of it, 0 when it
// starts with none.
double numberOf(const std::string& text) noexcept { return std::strtod(text.c_str(), nullptr); }

// 440 becomes "440.00"; snprintf keeps within the 32 bytes and cuts a longer text.
std::string twoDecimals(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace

// A failed allocation gives null instead of an exception, so the result can be null.
QV::QGL::Form* MasterModule::create() { return new (std::nothrow) MasterModule; }

// Hands over a lambda rather than an engine pointer: engine() runs when the lambda is called, not
// when it is passed.
MasterModule::MasterModule() : engineOps_([this] { return engine(); })
{
    // Engine-wide values: no controller is learned or dropped on them.
    acceptsModulation = false;
    // Five intervals of 500 ms stand for 120 BPM, so the first taps are averaged with that tempo
    // and not with zeros.
    tapHistory_.fill(500);
    // The first tap is measured from here; one that comes 3.5 s or more after construction starts
    // a new measurement.
    lastTapMs_ = currentClock().nowMicros() / 1000;
}

// --- Mappings -----------------------------------------------------------------------------------

float MasterModule::volumeKnobGain(double knob) noexcept
{
    // The knob is linear in dB, not in gain: 0.5 gives 0 dB and a gain of 1, 0.75 gives 18 dB and
    // a gain of 8.
    return gainOf((std::clamp(knob, 0.0, 1.0) * 2.0 - 1.0) * kDecibelRange);
}

double MasterModule::volumeKnobPosition(float gain) noexcept
{
    // The clamp also catches the minus infinity of a zero gain, which then lands at position 0.
    const double dB = std::clamp(decibels(gain), -kDecibelRange, kDecibelRange);
    return (dB + kDecibelRange) / (2.0 * kDecibelRange);
}

float MasterModule::tuneKnobFactor(double knob) noexcept
{
    // The exponent runs from -1/6 to +1/6, two semitones each way. The middle, 0.5, gives a factor
    // of 1; the ends give about 0.891 and 1.122.
    return float(std::exp2(std::clamp(knob, 0.0, 1.0) / 3.0 - 1.0 / 6.0));
}

double MasterModule::tuneKnobPosition(float factor) noexcept
{
    // Inverts tuneKnobFactor(). A factor outside the knob's range rests at an end: 2.0 would be
    // 3.5 and becomes 1.
    return std::clamp(3.0 * std::log2(double(factor)) + 0.5, 0.0, 1.0);
}

float MasterModule::editGain(double value, double maximum) noexcept
{
    // A maximum of 0 gives the lowest gain instead of a division by zero. The share is not
    // clamped, so value is expected within 0 .. maximum: 50 of 100 is 0 dB, a gain of 1.
    const double share = maximum > 0.0 ? value / maximum : 0.0;
    return gainOf(share * 2.0 * kDecibelRange - kDecibelRange);
}

// With a maximum of 100, a gain of 8 is 18 dB, a share of 54/72 = 0.75, and shows as 75. A gain of
// 0 clamps to a share of 0.
double MasterModule::editValue(float gain, double maximum) noexcept
{
    // Rounded, not cut: a value typed in comes back as typed although the
    // gain between is a float.
    const double share = std::clamp((decibels(gain) + kDecibelRange) / (2.0 * kDecibelRange), 0.0, 1.0);
    return std::round(maximum * share);
}

// The limits match the ends of the tune knob. Text without a number reads 0 and so gives the
// lowest tune, about 0.891, not 440 Hz; "415" gives about 0.943.
float MasterModule::tuneFromText(const std::string& text) noexcept
{
    const double lowest = kConcertPitch * std::exp2(-1.0 / 6.0);
    const double highest = kConcertPitch * std::exp2(1.0 / 6.0);
    return float(std::clamp(numberOf(text), lowest, highest) / kConcertPitch);
}

float MasterModule::volumeFromText(const std::string& text) noexcept
{
    // Here text without a number means 0 dB, a gain of 1; "6" gives 2 and "100" is held at +36 dB.
    return gainOf(std::clamp(numberOf(text), -kDecibelRange, kDecibelRange));
}

// --- Build, refresh --------------------------------------------------------------------------

QV::QGL::SwitchControl* MasterModule::switchControl(int32_t id) const noexcept
{
    // Gives null both for an id the form lacks and for a control of another type.
    return dynamic_cast<QV::QGL::SwitchControl*>(const_cast<MasterModule*>(this)->Form::findControl(id));
}

void MasterModule::buildForm()
{
    Module::buildForm();
    QV::QGL::Control* found = nullptr;
    for (const int32_t id : {int32_t(kTap), int32_t(kBeatIndicator), int32_t(kReferenceTone), int32_t(kNextNote),
                             int32_t(kPreviousNote), int32_t(kMetronome), int32_t(kExternalSync), int32_t(kRewind),
                             int32_t(kPlay), int32_t(kTuneKnob), int32_t(kVolumeKnob)})
        bindControl(found, id);
    // The fields keep taking the keyboard: they are typed into.
    const auto field = [this](int32_t id) {
        QV::QGL::Control* control = Form::findControl(id);
        if (control) {
            control->addListener(this);
            control->setOwner(this);
        }
        return control;
    };
    // field() passes null through for a missing control and dynamic_cast keeps it null, so an
    // incomplete form leaves these pointers empty instead of failing here.
    tuneText_ = dynamic_cast<QV::QGL::TextEditControl*>(field(kTuneText));
    volumeText_ = dynamic_cast<QV::QGL::TextEditControl*>(field(kVolumeText));
    tempo_ = dynamic_cast<QV::QGL::ValueEditControl*>(field(kTempo));
    note_ = dynamic_cast<QV::QGL::ValueEditControl*>(field(kReferenceNote));
    metronomeVolume_ = dynamic_cast<QV::QGL::ValueEditControl*>(field(kMetronomeVolume));
    referenceVolume_ = dynamic_cast<QV::QGL::ValueEditControl*>(field(kReferenceVolume));
    syncState_ = dynamic_cast<QV::QGL::LabelControl*>(findControl(found, kSyncState));
    tuneKnob_ = dynamic_cast<ComboKnob*>(Form::findControl(kTuneKnob));
    volumeKnob_ = dynamic_cast<ComboKnob*>(Form::findControl(kVolumeKnob));

    // onControlEvent() reads the new state from these two switches' own values. kExternalSync is
    // left out: its handler inverts the engine's state instead.
    for (const int32_t id : {int32_t(kReferenceTone), int32_t(kMetronome)})
        if (QV::QGL::SwitchControl* toggle = switchControl(id))
            toggle->setToggles(true);
    // The knob sits inside the combo's sub-form, so both levels are tested. Its default, 0.5, is a
    // factor of 1, which is 440 Hz.
    if (QV::QGL::SelectorControl* knob = tuneKnob_ && tuneKnob_->subForm() ? tuneKnob_->subForm()->knob() : nullptr) {
        knob->setDefaultValue(kTuneKnobDefault);
        knob->setSteps(kTuneKnobSteps);
        knob->setFineFactor(kTuneKnobFine);
    }
    if (QV::QGL::SelectorControl* knob =
            volumeKnob_ && volumeKnob_->subForm() ? volumeKnob_->subForm()->knob() : nullptr)
        knob->setDefaultValue(kVolumeKnobDefault);
    // Hosted in the rack's sub-form, the panel hears the update tick through
    // a timer of its own; a close drops the timers, so every open sets it.
    if (!relay_)
        relay_ = static_cast<TimerTickRelay*>(addControl(std::make_unique<TimerTickRelay>(
            [this](intptr_t data) { handleEvent(QV::QGL::kTimerTickEvent, data); })));
    // The relay is made once and belongs to the form after addControl(), relay_ only points to it.
    // The timer is added on each build; 40 ms make 25 ticks a second.
    if (relay_)
        addTimer(relay_, 1, kTickMilliseconds);
    refresh();
}

// Leaves the tempo field out; tick() keeps that one in step, so that a refresh cannot overwrite a
// tempo being typed.
void MasterModule::refresh()
{
    if (note_)
        note_->setValue(double(gPreferences.refTone));
    if (QV::QGL::SwitchControl* toggle = switchControl(kReferenceTone))
        toggle->setValue(ops_->referenceToneOn() ? 1 : 0);
    if (referenceVolume_)
        referenceVolume_->setValue(editValue(gPreferences.refToneVolume, referenceVolume_->maximum()));

    const float factor = ops_->masterTune();
    if (tuneKnob_)
        tuneKnob_->setValue(float(tuneKnobPosition(factor)));
    if (tuneText_)
        tuneText_->setTextString(twoDecimals(kConcertPitch * double(factor)));

    // Clamped once for knob and field, so both agree: a gain of 0 shows as position 0 and
    // "-36.00".
    const double dB = std::clamp(decibels(ops_->masterVolume()), -kDecibelRange, kDecibelRange);
    if (volumeKnob_)
        volumeKnob_->setValue(float((dB + kDecibelRange) / (2.0 * kDecibelRange)));
    if (volumeText_)
        volumeText_->setTextString(twoDecimals(dB));

    if (QV::QGL::SwitchControl* toggle = switchControl(kMetronome))
        toggle->setValue(ops_->metronomeOn() ? 1 : 0);
    if (metronomeVolume_)
        metronomeVolume_->setValue(editValue(gPreferences.metronomeVolume, metronomeVolume_->maximum()));

    const bool sync = ops_->externalSync();
    if (QV::QGL::SwitchControl* toggle = switchControl(kExternalSync))
        toggle->setValue(sync ? 1 : 0);
    showEnabledState(sync);
}

void MasterModule::showEnabledState(bool sync)
{
    // While an external clock leads, the own tempo and transport are not
    // the user's to set.
    for (const int32_t id : {int32_t(kTap), int32_t(kTempo), int32_t(kRewind), int32_t(kPlay)})
        if (QV::QGL::Control* control = Form::findControl(id))
            control->setEnabled(!sync);
    if (syncState_) {
        syncState_->setEnabled(sync);
        syncState_->setVisible(sync);
    }
    // Play and the clock-state label trade places: just one of the two is visible at a time.
    if (QV::QGL::SwitchControl* play = switchControl(kPlay))
        play->setVisible(!sync);
}

// --- Actions ------------------------------------------------------------------------------------

void MasterModule::tap()
{
    const int64_t now = currentClock().nowMicros() / 1000;
    const int64_t dt = now - lastTapMs_;
    lastTapMs_ = now;
    // A negative interval, from a clock that went back, is treated like a pause.
    if (dt >= 0 && dt < kTapPauseMs) {
        // Source and target overlap, so the copy runs from the back; from the front it would
        // spread the newest interval over the whole array.
        std::copy_backward(tapHistory_.begin(), tapHistory_.end() - 1, tapHistory_.end());
        tapHistory_[0] = int32_t(dt);
        int64_t sum = 0;
        for (const int32_t interval : tapHistory_)
            sum += interval;
        // Taps within one millisecond mean the fastest tempo, not a
        // division by zero.
        const double bpm = sum > 0 ? 60000.0 * kTapIntervals / double(sum) : double(kMaxTempo);
        ops_->setTempo(float(std::clamp(bpm, double(kMinTempo), double(kMaxTempo))));
        return;
    }
    // After a pause the next taps measure afresh from the current tempo.
    const float tempo = ops_->tempo();
    // At 150 BPM the window is filled with 400 ms, so the following taps move away from that tempo
    // gradually. A tempo of 0 or less falls back to 500 ms.
    tapHistory_.fill(tempo > 0.0f ? int32_t(60000.0f / tempo) : 500);
}

void MasterModule::setReferenceNote(int32_t note)
{
    gPreferences.refTone = std::clamp(note, kLowestNote, kHighestNote);
}

// Cases that break go on to refresh(), which also puts a corrected value back into its field;
// cases that return leave the control as the user set it.
bool MasterModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != kValueChanged)
        return Module::onControlEvent(controlId, code, data);
    const auto switchOn = [this, controlId] {
        const QV::QGL::SwitchControl* control = switchControl(controlId);
        return control && control->value() > 0;
    };
    switch (controlId) {
    case kTap: tap(); break;
    case kTempo:
        if (!tempo_)
            return true;
        // A typed 500 sets 400. The field itself is corrected by a later tick, once it is idle.
        ops_->setTempo(std::clamp(float(tempo_->value().number), kMinTempo, kMaxTempo));
        break;
    case kReferenceTone: ops_->setReferenceTone(switchOn()); return true;
    case kNextNote:
        if (note_)
            setReferenceNote(std::min(int32_t(note_->value().toInteger()) + 1, kHighestNote));
        break;
    case kPreviousNote:
        if (note_)
            setReferenceNote(std::max(int32_t(note_->value().toInteger()) - 1, kLowestNote));
        break;
    case kTuneText: {
        // A non-zero data points to the edit's result, otherwise the field's text is used. Typing
        // "500" sets the highest tune, and the refresh then shows "493.88".
        const auto* result = reinterpret_cast<const QV::QGL::TextEditResult*>(data);
        ops_->setMasterTune(tuneFromText(result ? result->text : tuneText_ ? tuneText_->text() : std::string()));
        break;
    }
    case kVolumeText: {
        const auto* result = reinterpret_cast<const QV::QGL::TextEditResult*>(data);
        ops_->setMasterVolume(volumeFromText(result ? result->text : volumeText_ ? volumeText_->text() : std::string()));
        break;
    }
    case kMetronomeVolume:
        if (metronomeVolume_)
            ops_->setMetronomeVolume(editGain(metronomeVolume_->value().number, metronomeVolume_->maximum()));
        return true;
    case kReferenceVolume:
        if (referenceVolume_)
            ops_->setReferenceToneVolume(editGain(referenceVolume_->value().number, referenceVolume_->maximum()));
        return true;
    case kMetronome: ops_->setMetronome(switchOn()); return true;
    case kTuneKnob:
        if (tuneKnob_)
            ops_->setMasterTune(tuneKnobFactor(tuneKnob_->value()));
        break;
    case kReferenceNote:
        if (note_)
            setReferenceNote(int32_t(note_->value().toInteger()));
        break;
    case kVolumeKnob:
        if (volumeKnob_)
            ops_->setMasterVolume(volumeKnobGain(volumeKnob_->value()));
        break;
    case kExternalSync: ops_->setExternalSync(!ops_->externalSync()); break;
    case kRewind: ops_->transportCommand(false, true); return true;
    // No refresh is needed for play: tick() sets the switch from transportRunning().
    case kPlay: ops_->transportCommand(switchOn(), false); return true;
    default: return Module::onControlEvent(controlId, code, data);
    }
    refresh();
    return true;
}

// --- Tick ---------------------------------------------------------------------------------------

bool MasterModule::handleEvent(int32_t code, intptr_t data)
{
    // The relay's timer ends up here. A hidden panel skips tick(), but the event still goes on to
    // Module.
    if (code == QV::QGL::kTimerTickEvent && hostedFormShown(*this))
        tick();
    return Module::handleEvent(code, data);
}

void MasterModule::tick()
{
    const bool sync = ops_->externalSync();
    if (sync) {
        if (syncState_)
            syncState_->setFrame(ops_->externalClockPresent() ? kClockFrame : kNoClockFrame);
    } else if (QV::QGL::SwitchControl* play = switchControl(kPlay)) {
        play->setValue(ops_->transportRunning() ? 1 : 0);
    }
    if (QV::QGL::SwitchControl* beat = switchControl(kBeatIndicator)) {
        const QV::QGL::SwitchControl* metronome = switchControl(kMetronome);
        // The blink is counted off only while it can show.
        const bool on = metronome && metronome->value() > 0 && ops_->takeBeatBlink();
        beat->setValue(on ? 1 : 0);
    }
    const float engineTempo = ops_->tempo();
    // An edit in progress is left alone. The comparison is made in float, so the engine's value,
    // stored as a double, is not seen as different at every tick.
    if (tempo_ && tempo_->editState() == QV::QGL::ValueEditControl::kIdle &&
        float(tempo_->value().number) != engineTempo)
        tempo_->setValue(double(engineTempo));
    if (ops_->masterValuesChanged())
        refresh();
}
