#pragma once
// BHostKeyboardView: keeps a host's own keyboard display in step with the
// instrument it shows. On every timer tick it picks the instrument, compares
// that instrument's keyboard state with a mirror of what it sent last and
// sends the differences as short binary messages:
//   19 key, pressed          20 key, host colour     21 key, name (129 bytes)
//   22 pressed support       23 strip, mode          24/25 strip, value a/b
//   26 strip, values c d e   27 key, 1 for a key switch
// (floats in the machine's byte order). It is made only for a host that has
// a keyboard display, and starts its own 40 ms GUI timer (gui_timers.h; no
// timer runs where the program installed none) that it cancels when it
// goes.
//
// Threads: the GUI thread's timer. The states it reads are written by the
// scripts on the audio thread; every field is read atomically and names
// under their key's lock.

#include "engine/instrument/instrument.h"
#include "engine/instrument/keyboard_ui.h"
#include "varave/gp/async_events.h"

#include <cstdint>
#include <memory>

class BEngine;

// Where the messages go.
class BKeyboardViewHost {
public:
    virtual ~BKeyboardViewHost() = default;
    virtual void sendKeyboardMessage(int32_t code, const uint8_t* data, int32_t size) = 0;
    // The automation values of the shown instrument changed.
    virtual void notifyParametersChanged() = 0;
};

class BHostKeyboardView final : public BEngineKeyboardUI {
public:
    static constexpr int32_t kTimerEvent = 2;
    static constexpr int32_t kTickMs = 40;

    BHostKeyboardView(BEngine& engine, BKeyboardViewHost& host) noexcept;
    // The same, owning its host side.
    BHostKeyboardView(BEngine& engine, std::unique_ptr<BKeyboardViewHost> host) noexcept;
    ~BHostKeyboardView() override;
    BHostKeyboardView(const BHostKeyboardView&) = delete;
    BHostKeyboardView& operator=(const BHostKeyboardView&) = delete;

    // Only a timer tick (event 2) does anything; true always.
    bool handleEvent(int32_t event) noexcept;
    // The instrument to show: the rack's only slot when it holds one
    // instrument; else the selected instrument; else the first program of
    // the selected slot; else the first listed program of the first occupied
    // slot whose flag is clear; else a slot's single instrument; -1 when the
    // rack is empty.
    int32_t chooseInstrument() const noexcept;
    // Whether the values the host shows for the instrument's host
    // parameters moved: each host parameter whose first assignment in the
    // rack belongs to the instrument, last written by the host more than
    // 500 ms ago, whose position moved by more than 0.01 since it was last
    // reported (or that is marked for a refresh) is reported again; the
    // engine's automation-changed flag counts too (and is taken). False for
    // a missing instrument.
    bool refreshAutomationValues(int32_t instrument) noexcept;
    // The host colour code of an effective colour code.
    static uint8_t hostColour(int32_t colour) noexcept;
    int32_t shownInstrument() const noexcept { return shown_; }
    // The GUI timer's target (its ticks reach handleEvent) and whether the
    // timer runs.
    QV::UIA::EventTarget& timerTarget() noexcept { return timerTarget_; }
    bool timerRunning() const noexcept { return timer_ != nullptr; }

private:
    struct TimerTarget final : QV::UIA::EventTarget {
        explicit TimerTarget(BHostKeyboardView& view) noexcept : view(view) {}
        bool handleEvent(int32_t code, intptr_t) override { return view.handleEvent(code); }
        BHostKeyboardView& view;
    };

    void tick() noexcept;
    void send(int32_t code, const uint8_t* data, int32_t size) { host_.sendKeyboardMessage(code, data, size); }

    std::unique_ptr<BKeyboardViewHost> ownedHost_;
    BEngine& engine_;
    BKeyboardViewHost& host_;
    // What the host was sent last, and the state shown without an
    // instrument.
    BKeyboardUI mirror_;
    BKeyboardUI empty_;
    int32_t shown_ = -1;
    bool forceAll_ = true;
    TimerTarget timerTarget_{*this};
    void* timer_ = nullptr;
};
