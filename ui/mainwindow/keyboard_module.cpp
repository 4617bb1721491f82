/*
 * Turns mouse input on an on-screen keyboard and its two sliders into events queued through ops_,
 * and shows the target slot's state on the same controls. onControlEvent takes the input
 * direction; tick runs the other way on a timer, reading held notes, colours, hint texts and
 * controller values back. Both ask targetAddress() afresh which instrument is meant. The KeyState
 * entries link the two: they keep what a note-on was sent with, whether its note-off still waits,
 * and what the key last showed.
 */
#include "ui/mainwindow/keyboard_module.h"

#include "app/form_manager.h"

#include "engine/model/bank.h"
#include "engine/settings/preferences.h"

#include "ui/controls/timer_tick_relay.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

constexpr int32_t kSlotCount = BBank::kSlotCount;
constexpr int32_t kPrograms = BProgramContainer::kPrograms;
constexpr int32_t kNotes = 128;

// Callers test data for null first; it is read as a mouse record with no further check.
const QV::UIA::MouseButtonEventData* mouseRecord(intptr_t data)
{
    return reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
}

} // namespace

// The position in this table is the key index that noteOfKey() turns into a note, and the value is
// the form's control id, so the order matters. Control 11 stands at index 1, for example.
const std::array<int32_t, KeyboardModule::kKeyCount> KeyboardModule::kKeyIds = {
    4,  11, 5,  12, 6,  7,  13, 8,  14, 9,  15, 10, 16, 65, 17, 66, 18, 19, 67, 22, 68, 20,
    64, 21, 38, 70, 39, 71, 40, 41, 72, 42, 73, 37, 69, 43, 45, 75, 46, 76, 47, 48, 77, 49,
    78, 44, 74, 50, 52, 80, 53, 81, 54, 55, 82, 56, 83, 51, 79, 57, 23, 85, 24, 86, 25, 26,
    87, 27, 88, 28, 84, 29, 30, 59, 31, 60, 32, 33, 61, 34, 62, 35, 63, 36, 58};

QV::QGL::Form* KeyboardModule::create() { return new (std::nothrow) KeyboardModule; }

// The engine is looked up whenever the callable runs, so no engine pointer is kept from
// construction time.
KeyboardModule::KeyboardModule() : engineOps_([this] { return engine(); }) {}

KeyboardModule::~KeyboardModule() = default;

void KeyboardModule::buildForm()
{
    Module::buildForm();
    QV::QGL::Control* found = nullptr;
    for (int32_t i = 0; i < kKeyCount; ++i) {
        KeyState& key = keys_[std::size_t(i)];
        // The cast gives null for a control that is absent or of another type, which is why later
        // code tests key.control before use.
        key.control = dynamic_cast<QV::QGL::SwitchControl*>(bindControl(found, kKeyIds[std::size_t(i)]));
    }
    octaveDown_ = dynamic_cast<QV::QGL::SwitchControl*>(bindControl(found, kOctaveDown));
    octaveUp_ = dynamic_cast<QV::QGL::SwitchControl*>(bindControl(found, kOctaveUp));
    octaveLabel_ = dynamic_cast<QV::QGL::LabelControl*>(bindControl(found, kOctaveLabel));
    bend_ = dynamic_cast<QV::QGL::SelectorControl*>(bindControl(found, kPitchBend));
    wheel_ = dynamic_cast<QV::QGL::SelectorControl*>(bindControl(found, kModulation));
    if (bend_)
        bend_->setValue(0.0);
    // A close drops the timers: every open sets the tick again.
    if (!relay_)
        relay_ = static_cast<TimerTickRelay*>(
            addControl(std::make_unique<TimerTickRelay>([this](intptr_t) { tick(); })));
    if (relay_)
        addTimer(relay_, 1, kTickMilliseconds);
    refresh();
}

void KeyboardModule::refresh()
{
    if (!octaveLabel_)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "+%d", octaveOffset());
    octaveLabel_->setText(text);
}

// Clamped on reading too, so a stored 7 acts as 3 and the label stays within "+0" to "+3".
int32_t KeyboardModule::octaveOffset() noexcept { return std::clamp(gPreferences.kbOffsetOct, 0, 3); }

// The velocity rises from the top of the key to its bottom along a parabola, steepest near the
// top. For a key from 0 to 100, y = 100 gives 133, clamped to 127; y = 50 gives 98; y = 0 gives
// -5, clamped to 1.
int32_t KeyboardModule::velocityAt(int32_t top, int32_t bottom, int32_t y) noexcept
{
    // A rectangle without height would divide by zero below.
    if (bottom <= top)
        return 127;
    const float g = float(bottom - y) / float(bottom - top);
    const int32_t velocity = 1 + int32_t(std::trunc(126.0f * (1.1f * (1.0f - g * g) - 0.05f)));
    return std::clamp(velocity, 1, 127);
}

QV::QGL::SwitchControl* KeyboardModule::key(int32_t index) const noexcept
{
    return index >= 0 && index < kKeyCount ? keys_[std::size_t(index)].control : nullptr;
}

int32_t KeyboardModule::keyIndexOf(int32_t controlId) const noexcept
{
    const auto it = std::find(kKeyIds.begin(), kKeyIds.end(), controlId);
    return it == kKeyIds.end() ? -1 : int32_t(it - kKeyIds.begin());
}

// An address is slot * kPrograms + program. The order of preference is the current slot in the
// mini view, the edited instrument, the selected slot, then the first slot that has a program and
// is not silenced; -1 means there is nothing to play.
int32_t KeyboardModule::targetAddress()
{
    const ZantrelFormManager* manager = formManager();
    if (manager && manager->miniView()) {
        const int32_t slot = ops_->currentSlot();
        std::string name;
        const int32_t kind = slot >= 0 && slot < kSlotCount ? ops_->slotKind(slot, name) : BProgramContainer::kEmpty;
        if (kind == BProgramContainer::kSingle)
            return slot * kPrograms;
        // A bank without a program does not end the search: it falls through to the choices below.
        if (kind == BProgramContainer::kBank)
            if (const int32_t program = ops_->firstProgram(slot); program >= 0)
                return slot * kPrograms + program;
    }
    if (const int32_t edited = ops_->editedInstrument(); edited >= 0)
        return edited;
    if (const int32_t selected = ops_->selectedSlot(); selected >= 0)
        return selected * kPrograms;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        const int32_t program = ops_->firstProgram(slot);
        if (program >= 0 && !ops_->slotSilenced(slot))
            return slot * kPrograms + program;
    }
    return -1;
}

bool KeyboardModule::isShown() const noexcept { return hostedFormShown(*this); }

// --- Keys ----------------------------------------------------------------------------------------

void KeyboardModule::pressKey(int32_t index, int32_t y)
{
    // The index must be valid and its control bound, as onControlEvent has checked; neither is
    // tested here.
    KeyState& key = keys_[std::size_t(index)];
    // The key's last note-off goes first; while it cannot, the table is
    // full and the new note-on would be dropped as well.
    if (key.offPending && !sendNoteOff(key))
        return;
    // A second press without a release between ends the first note, whose record would otherwise
    // be overwritten below.
    if (key.sounding)
        releaseKey(index);
    const int32_t address = targetAddress();
    if (address < 0)
        return;
    const QV::GP::Rect r = key.control->rect();
    const int32_t velocity = velocityAt(r.top, r.bottom, y);
    const int32_t note = noteOfKey(index);
    const ZantrelFormManager* manager = formManager();
    const bool direct = manager && manager->miniView();
    // Raised before queueing, so the press counts even when the note-on is refused; releaseKey()
    // lowers it either way.
    key.control->raisePressedCount();
    if (!ops_->queueGuiMidiEvent(address, note, velocity, direct))
        return;
    // Recorded only once the note-on was accepted. The note-off reuses these values, so it matches
    // its note-on even if the octave or the target changed while the key was down.
    key.sounding = true;
    key.note = note;
    key.address = address;
    key.direct = direct;
    key.velocity = velocity;
}

void KeyboardModule::releaseKey(int32_t index)
{
    KeyState& key = keys_[std::size_t(index)];
    // A mouse release and an edit end can both arrive for one press; the second finds the count at
    // zero and the key no longer sounding.
    if (key.control && key.control->pressedCount() > 0)
        key.control->lowerPressedCount();
    // Makes the next tick compare the highlight with the held notes even if shownHeld has not
    // changed.
    key.recheck = true;
    if (!key.sounding)
        return;
    key.sounding = false;
    // Set before sending: sendNoteOff() clears it on success, and otherwise the tick tries again.
    key.offPending = true;
    sendNoteOff(key);
}

bool KeyboardModule::sendNoteOff(KeyState& key)
{
    // A negative velocity marks the note-off. Recorded velocities are at least 1, so the negated
    // value is never 0.
    if (!ops_->queueGuiMidiEvent(key.address, key.note, -key.velocity, key.direct))
        return false;
    key.offPending = false;
    return true;
}

// Stops at the first refusal; the remaining keys keep offPending for the next tick.
void KeyboardModule::retryNoteOffs()
{
    for (KeyState& key : keys_)
        if (key.offPending && !sendNoteOff(key))
            return;
}

// --- Sliders -------------------------------------------------------------------------------------

void KeyboardModule::onSlider(bool pitchBendSlider, int32_t code, intptr_t data)
{
    QV::QGL::SelectorControl* slider = pitchBendSlider ? bend_ : wheel_;
    bool& dragging = pitchBendSlider ? bendDragging_ : wheelDragging_;
    if (!slider || code != QV::QGL::kValueChangedEvent)
        return;
    // The records of a drag's moves carry no button action: they keep the
    // drag as it is.
    if (data && mouseRecord(data)->action != 0) {
        const auto& mouse = *mouseRecord(data);
        // Only a left press starts a drag; every other button action ends it. While the flag is
        // set, tick() does not write to the slider.
        dragging = mouse.button == QV::UIA::MouseButton::Left && mouse.action == QV::UIA::kMousePress;
        // The bend springs back to the centre when let go, and the code below then sends that 0.
        // The modulation slider stays where it was left.
        if (!dragging && pitchBendSlider)
            slider->setValue(0.0);
    }
    const int32_t address = targetAddress();
    if (address < 0)
        return;
    const ZantrelFormManager* manager = formManager();
    const bool direct = manager && manager->miniView();
    // The fraction is cut off: a slider value of 0.5 is sent as 4095 for the bend and as 63 for
    // the modulation.
    if (pitchBendSlider)
        ops_->queueGuiMidiEvent(address, kPitchBendCode, int32_t(slider->value() * 8191.0), direct);
    else
        ops_->queueGuiMidiEvent(address, kModulationCode, int32_t(slider->value() * 127.0), direct);
}

// --- Events --------------------------------------------------------------------------------------

bool KeyboardModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent && code != QV::QGL::kEditEndEvent)
        return Module::onControlEvent(controlId, code, data);
    switch (controlId) {
    case kOctaveDown:
    case kOctaveUp:
        if (code == QV::QGL::kValueChangedEvent) {
            const int32_t offset = octaveOffset() + (controlId == kOctaveUp ? 1 : -1);
            gPreferences.kbOffsetOct = std::clamp(offset, 0, 3);
            refresh();
        }
        return true;
    case kPitchBend:
    case kModulation:
        onSlider(controlId == kPitchBend, code, data);
        return true;
    default:
        break;
    }
    const int32_t index = keyIndexOf(controlId);
    if (index < 0 || !keys_[std::size_t(index)].control)
        return Module::onControlEvent(controlId, code, data);
    // An edit end releases the key without needing a mouse record.
    if (code == QV::QGL::kEditEndEvent) {
        releaseKey(index);
        return true;
    }
    if (!data)
        return true;
    const auto& mouse = *mouseRecord(data);
    if (mouse.button != QV::UIA::MouseButton::Left)
        return true;
    // A double click counts as a press, so the second of two quick clicks also plays.
    if (mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseDoubleClick)
        pressKey(index, mouse.y);
    else if (mouse.action == QV::UIA::kMouseRelease)
        releaseKey(index);
    return true;
}

// --- Tick ----------------------------------------------------------------------------------------

void KeyboardModule::clearHeld()
{
    for (KeyState& key : keys_) {
        // Only highlights that tick() recorded in shownHeld are taken back.
        if (key.shownHeld && key.control && key.control->isHighlighted())
            key.control->setHighlighted(false);
        key.shownHeld = 0;
        key.recheck = false;
    }
}

// Without the option, or without an instrument to play, the keys show no
// mapping: the looks of an instrument played before would mislead.
void KeyboardModule::clearColours()
{
    for (KeyState& key : keys_)
        if (key.control && key.control->value() != 0)
            key.control->setValue(0);
}

void KeyboardModule::clearHints()
{
    for (KeyState& key : keys_)
        if (key.control && !key.control->hintKey().empty())
            key.control->setHintKey(std::string());
}

// A name "Kick" with the range "C1 - D1" becomes "Kick  Range: C1 - D1"; a key out of range shows
// its name alone.
void KeyboardModule::rebuildHints(int32_t address)
{
    const int32_t slot = address / kPrograms;
    for (int32_t i = 0; i < kKeyCount; ++i) {
        QV::QGL::SwitchControl* control = keys_[std::size_t(i)].control;
        if (!control)
            continue;
        const bool inRange = ops_->keyTexts(slot, noteOfKey(i), nameText_, rangeText_);
        hintText_ = nameText_;
        if (inRange) {
            if (!hintText_.empty())
                hintText_ += "  ";
            hintText_ += "Range: ";
            hintText_ += rangeText_;
        }
        // A key without any text gets a blank, which stays distinct from the empty hint that
        // clearHints() sets.
        if (hintText_.empty())
            hintText_ = " ";
        if (control->hintKey() != hintText_)
            control->setHintKey(hintText_);
    }
}

void KeyboardModule::tick()
{
    // A waiting note-off goes out even while the panel is hidden.
    retryNoteOffs();
    if (!isShown())
        return;
    const int32_t address = targetAddress();
    if (address < 0) {
        clearHeld();
        clearColours();
        // Hints are cleared once, on the change to having no target, not on every tick without
        // one.
        if (address != lastTarget_)
            clearHints();
        lastTarget_ = address;
        return;
    }
    const int32_t slot = address / kPrograms;
    const bool silenced = ops_->slotSilenced(slot);
    // Indexed by noteOfKey() without a check, as the colours are below, so its results must stay
    // within 0 to 127.
    int32_t held[kNotes];
    ops_->heldNotes(slot, held);
    for (int32_t i = 0; i < kKeyCount; ++i) {
        KeyState& key = keys_[std::size_t(i)];
        if (!key.enabled || !key.control)
            continue;
        const bool on = held[noteOfKey(i)] >= 1 && !silenced;
        // Skips keys whose state is unchanged, unless a release asked for a recheck.
        if (on == bool(key.shownHeld) && !key.recheck)
            continue;
        key.recheck = false;
        key.shownHeld = on ? 1 : 0;
        if (key.control->isHighlighted() != on)
            key.control->setHighlighted(on);
    }
    // A new target rebuilds the hints at once; with the same target they are renewed every
    // kHintRefreshTicks + 1 shown ticks, which picks up changed texts.
    if (address != lastTarget_ || hintCounter_ > kHintRefreshTicks) {
        rebuildHints(address);
        hintCounter_ = 0;
    }
    ++hintCounter_;
    lastTarget_ = address;
    if (gPreferences.showMappingOnMasterKB) {
        uint8_t colours[kNotes];
        ops_->keyColours(slot, colours);
        for (int32_t i = 0; i < kKeyCount; ++i)
            if (QV::QGL::SwitchControl* control = keys_[std::size_t(i)].control) {
                // Colours 0 and 1 both give switch value 0; a colour of 5 gives 4.
                const int32_t colour = colours[noteOfKey(i)];
                control->setValue(colour > 0 ? colour - 1 : 0);
            }
    } else {
        clearColours();
    }
    float modulation = 0.0f;
    float bend = 0.0f;
    ops_->controllerValues(slot, modulation, bend);
    // A slider being dragged keeps the user's position instead of jumping to the value read back.
    if (wheel_ && !wheelDragging_)
        wheel_->setValue(modulation);
    if (bend_ && !bendDragging_)
        bend_->setValue(bend);
}
