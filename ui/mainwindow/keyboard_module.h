#pragma once
// The main window's on-screen keyboard (form resource 26, class
// "KeyboardModule", hosted by the rack container's plain sub-form control
// "KeyboardModuleSubFormControl"): 85 keys that play notes on the panel's
// target instrument with a velocity from the click height, octave buttons
// over the preference "kbOffsetOct" (0 .. 3), and pitch-bend and modulation
// sliders. On its 40 ms tick the keys show the target's held notes, key
// colours, key names and key-range names, and the sliders follow the
// engine's controller values except while they are dragged.
//
// The engine's keyboard table has 256 entries and drops what does not fit.
// A key whose note-on was dropped sends no note-off; a note-off that was
// dropped is sent again on each tick until it fits, so that no note is
// left hanging.
//
// Threads: GUI thread.

#include "app/module.h"

#include "ui/mainwindow/main_window_engine_ops.h"

#include <array>
#include <cstdint>
#include <string>

namespace QV::QGL {
class LabelControl;
class SelectorControl;
class SwitchControl;
} // namespace QV::QGL
class TimerTickRelay;

class KeyboardModule : public Module {
public:
    static constexpr int32_t kFormId = 26;
    static constexpr int32_t kKeyCount = 85;
    enum ControlId : int32_t {
        kOctaveDown = 1,
        kOctaveUp = 2,
        kOctaveLabel = 3,
        kPitchBend = 89,
        kModulation = 90,
    };
    // The control id of key 0 .. 84.
    static const std::array<int32_t, kKeyCount> kKeyIds;
    // Engine keyboard codes beside the notes 0 .. 127.
    static constexpr int32_t kPitchBendCode = 128;
    static constexpr int32_t kModulationCode = 129;
    // Ticks between two rebuilds of the hints while the target stays.
    static constexpr int32_t kHintRefreshTicks = 25;
    static constexpr int32_t kTickMilliseconds = 40;

    static const char* className() noexcept { return "KeyboardModule"; }
    static QV::QGL::Form* create();

    KeyboardModule();
    ~KeyboardModule() override;
    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // The engine operations (null: the real ones over the bound engine).
    void setEngineOps(MainWindowEngineOps* ops) noexcept { ops_ = ops ? ops : &engineOps_; }

    // The instrument the keyboard plays: in compact mode the compact view's
    // slot (its instrument, or its bank's first program); else the edited
    // instrument, the selected slot's, or the first slot that is not
    // silenced and lists a program. -1 for none.
    int32_t targetAddress();
    // The octave offset (0 .. 3) and the note key i plays.
    static int32_t octaveOffset() noexcept;
    static int32_t noteOfKey(int32_t key) noexcept { return key + 12 * octaveOffset(); }
    // The velocity of a click at y in a key spanning top .. bottom: 127 in
    // the lower part of the key, falling to 1 at its top edge.
    static int32_t velocityAt(int32_t top, int32_t bottom, int32_t y) noexcept;

    // One update tick: the panel's own 40 ms timer runs it.
    void tick();
    // The key control of key 0 .. 84 (null when the form lacks it).
    QV::QGL::SwitchControl* key(int32_t index) const noexcept;
    QV::QGL::SelectorControl* pitchBend() const noexcept { return bend_; }
    QV::QGL::SelectorControl* modulation() const noexcept { return wheel_; }
    // Whether key i's note-off is still waiting for room in the engine.
    bool noteOffPending(int32_t index) const noexcept { return keys_[std::size_t(index)].offPending; }

private:
    // What the panel knows of each key between press and release.
    struct KeyState {
        QV::QGL::SwitchControl* control = nullptr;
        uint8_t shownHeld = 0;
        uint8_t enabled = 1;
        // Released: the next tick sets the key's look afresh.
        bool recheck = false;
        // The note-on reached the engine: its release owes a note-off to
        // the same note and target.
        bool sounding = false;
        bool offPending = false;
        int32_t note = -1;
        int32_t address = -1;
        int32_t velocity = 0;
        bool direct = false;
    };

    int32_t keyIndexOf(int32_t controlId) const noexcept;
    bool isShown() const noexcept;
    void pressKey(int32_t index, int32_t y);
    void releaseKey(int32_t index);
    bool sendNoteOff(KeyState& key);
    void retryNoteOffs();
    void onSlider(bool pitchBendSlider, int32_t code, intptr_t data);
    void clearHeld();
    void rebuildHints(int32_t address);
    void clearHints();
    void clearColours();

    EngineMainWindowOps engineOps_;
    MainWindowEngineOps* ops_ = &engineOps_;
    std::array<KeyState, kKeyCount> keys_{};
    QV::QGL::SwitchControl* octaveDown_ = nullptr;
    QV::QGL::SwitchControl* octaveUp_ = nullptr;
    QV::QGL::LabelControl* octaveLabel_ = nullptr;
    QV::QGL::SelectorControl* bend_ = nullptr;
    QV::QGL::SelectorControl* wheel_ = nullptr;
    TimerTickRelay* relay_ = nullptr;
    bool bendDragging_ = false;
    bool wheelDragging_ = false;
    int32_t lastTarget_ = -1;
    int32_t hintCounter_ = 0;
    std::string nameText_;
    std::string rangeText_;
    std::string hintText_;
};
